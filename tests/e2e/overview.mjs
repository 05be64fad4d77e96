#!/usr/bin/env node
// The Overview page against the real program: the quota history alert and
// the install texts without the agents' tools, the way to Settings when
// every subscription is hidden, and a Claude Code weekly budget (read from a
// fake claude's usage report, over seeded history) with its daily allowance
// and the weekly chart's keyboard panning, one stop for Tab; in Spanish, a Codex weekly budget
// and the sidebar's Codex rows, whole at the window's first size. Run under
// window-session.sh.
//
// node overview.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT CASE
// (CASE: without-tools, every-provider-hidden, weekly-budget or
// spanish-codex-rows.)
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { codexAppServer, runCase, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, fakeAgent, caseName] = scriptArgs(
  "overview.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT CASE",
);

const run = checkRun();
const DAY = 86_400;

// A home whose setup is done, with a login shell that finds only the tools
// put into its own folder.
function home(settings = {}) {
  const fixture = fixtureHome(identifier, "velorin-e2e-overview-");
  fixture.writeSettings({ setupDone: true, ...settings });
  const tools = fixture.path("tools");
  mkdirSync(tools, { recursive: true });
  fixture.loginShell([tools]);
  return { fixture, tools };
}

async function withApp(fixture, name, body) {
  mkdirSync(outputDir, { recursive: true });
  const app = await openApp(run, { program, fixture, outputDir, name: `overview-${name}` });
  try {
    await body(app);
  } catch (error) {
    await app.screenshot(join(outputDir, `overview-${name}.png`)).catch(() => {});
    throw error;
  } finally {
    await app.close();
    fixture.remove();
  }
}

// The text of the card of one provider (empty while it is not drawn).
const cardText = (provider) => `(document.querySelector('[data-provider="${provider}"]')?.textContent ?? "")`;

async function withoutTools() {
  const { fixture } = home();
  fixture.write(join(".local/share", identifier, "quota-history.json"), "[{\"provider\":");
  await withApp(fixture, "no-tools", async (app) => {
    const alert = await app.waitIn(
      "the quota history alert",
      `[...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent).find((t) => t.startsWith("Quota history unavailable"))`,
    );
    run.check(
      /^Quota history unavailableCannot read quota history .*quota-history\.json: .+ Existing history was not replaced\.$/.test(alert),
      "an invalid quota-history.json shows the history alert with the reason",
      alert,
    );
    for (const [provider, name] of [["codex", "Codex"], ["claude", "Claude Code"]]) {
      const text = await app.waitIn(
        `the ${name} card's install text`,
        `${cardText(provider)}.includes("Install ${name} to see its quotas") && ${cardText(provider)}`,
      );
      run.check(
        text.includes(`Velorin reads the limits through the ${name} command line tool, which is not installed on this machine.`),
        `the ${name} card says its tool is not installed`,
        text,
      );
    }
  });
}

async function everyProviderHidden() {
  const { fixture } = home({ hiddenProviders: ["claude", "codex"] });
  await withApp(fixture, "hidden", async (app) => {
    await app.waitText("No subscription shown");
    run.check(
      await app.evaluate(`document.querySelectorAll("[data-provider]").length === 0`),
      "with both providers hidden no card is drawn",
    );
    await app.clickText("Open Settings", "button");
    const current = await app.waitIn(
      "the Settings entry to be current",
      `[...document.querySelectorAll('[aria-current="page"], h1')].some((e) => e.textContent.trim() === "Settings")`,
    );
    run.check(current, '"Open Settings" leads to the Settings page');
  });
}

async function weeklyBudget() {
  const { fixture, tools } = home();
  const now = Math.floor(Date.now() / 1000);
  const reset = now + 3 * DAY;
  const id = "weekly_all:seven_day:";
  const claude = join(tools, "claude");
  copyFileSync(fakeAgent, claude);
  const report = {
    type: "result",
    usage_report: {
      rate_limits: {
        limits: [{ kind: "weekly_all", group: "seven_day", percent: 60, resets_at: new Date(reset * 1000).toISOString() }],
      },
    },
  };
  fixture.env.VELORIN_FAKE_SCENARIO = fixture.write(
    ".fixture/scenario",
    "when claude -p /usage --output-format stream-json --verbose --no-session-persistence --setting-sources ...\n" +
      `stdout ${JSON.stringify(report)}\\n\n` +
      "exit 0\n",
  );
  const point = (ago, usedPercent, resetsAt = reset) => ({
    provider: "claude",
    id,
    observedAt: now - ago,
    usedPercent,
    resetsAt,
  });
  // Two readings of this period, and one of the period before, which lies
  // before the chart's first day, so the chart can be moved back.
  fixture.write(
    join(".local/share", identifier, "quota-history.json"),
    JSON.stringify([point(5 * DAY, 70, reset - 7 * DAY), point(2 * DAY, 20), point(DAY, 40)]),
  );

  await withApp(fixture, "weekly", async (app) => {
    const allowance = await app.waitIn(
      "the daily allowance",
      `document.querySelector('[data-provider="claude"] [data-allowance]')?.textContent`,
    );
    run.check(
      allowance.startsWith("Spend at most 13.3% a day to last until "),
      "60 % used with the reset 3 days away allows 13.3 % a day",
      allowance,
    );
    run.check(
      (await app.evaluate(cardText("claude"))).includes("At risk"),
      "the weekly budget is at risk at the recorded pace",
    );
    const chart = await app.waitCss('[data-weekly-chart] [role="region"]');
    await app.waitCss("[data-weekly-chart] .recharts-surface");
    run.check(
      await app.evaluate(`document.querySelectorAll("[data-weekly-chart] .recharts-line").length >= 2`),
      "the chart draws the measured use and the forecast",
    );
    const stops = await app.evaluate(`[...document.querySelectorAll('[data-weekly-chart] [role="region"], [data-weekly-chart] [role="region"] *')]
      .filter((e) => e.tabIndex >= 0 && (e.matches("[tabindex]") || e.matches("button, a[href], input, select, textarea")))
      .map((e) => e.tagName + (e.getAttribute("role") ? "[" + e.getAttribute("role") + "]" : ""))`);
    run.check(stops.length === 1, "the chart is one stop for Tab", JSON.stringify(stops));
    const backToNow = `[...document.querySelectorAll("[data-weekly-chart] button")].some((b) => b.textContent === "Back to now")`;
    run.check(!(await app.evaluate(backToNow)), '"Back to now" is not shown at first');
    await app.click(chart);
    await app.keys([Key.Left]);
    run.check(Boolean(await app.waitIn('"Back to now"', backToNow)), 'the left arrow on the chart brings "Back to now"');
    await app.keys([Key.Home]);
    run.check(Boolean(await app.waitIn('"Back to now" to go', `!(${backToNow})`)), 'Home takes "Back to now" away');
  });
}

// In Spanish, with a fake codex app-server reporting a full 5-hour window
// and a full week that resets in 6 days and 23 hours (the longest a week
// shows): the Codex card's budget reads as Spanish, and every text of the
// sidebar's Codex rows fits the window's 1152x720 without being cut.
async function spanishCodexRows() {
  const { fixture, tools } = home({ language: "es", hiddenProviders: ["claude"] });
  const now = Math.floor(Date.now() / 1000);
  const codex = join(tools, "codex");
  copyFileSync(fakeAgent, codex);
  const server = codexAppServer(
    { usedPercent: 0, windowDurationMins: 300, resetsAt: now + 5 * 3600 - 60 },
    { usedPercent: 0, windowDurationMins: 10_080, resetsAt: now + 7 * DAY - 60 },
    { account: { type: "chatgpt", email: "me@example.com", planType: "plus" }, requiresOpenaiAuth: true },
  );
  fixture.env.VELORIN_FAKE_SCENARIO = fixture.write(".fixture/scenario", [...server, "exit 0", ""].join("\n"));

  await withApp(fixture, "spanish-codex", async (app) => {
    const size = await app.evaluate("[window.innerWidth, window.innerHeight]");
    run.check(size[0] === 1152 && size[1] === 720, "the page is 1152x720", JSON.stringify(size));
    const title = await app.waitIn(
      "the Codex budget's title",
      `document.querySelector('[data-provider="codex"] [data-budget="codex:10080m"] h3')?.textContent`,
    );
    run.check(title === "Presupuesto semanal", "the weekly budget's title is Spanish", title);
    const rows = await app.waitIn(
      "the sidebar's two Codex rows",
      `(() => {
        const lines = [...document.querySelectorAll('[data-quota-row="codex"] [data-window] > div:first-child')];
        if (lines.length !== 2) return null;
        return lines.map((line) => ({
          text: line.textContent,
          cut: [...line.children].filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent),
          over: line.scrollWidth > line.clientWidth,
        }));
      })()`,
    );
    run.check(rows[1].text.startsWith("Semana"), "the weekly row names the week", JSON.stringify(rows));
    run.check(rows.every((row) => row.cut.length === 0 && !row.over), "no text of the Codex rows is cut", JSON.stringify(rows));
  });
}

const cases = {
  "without-tools": withoutTools,
  "every-provider-hidden": everyProviderHidden,
  "weekly-budget": weeklyBudget,
  "spanish-codex-rows": spanishCodexRows,
};

await run.main(() => runCase(cases, caseName));
