#!/usr/bin/env node
// The Agents page against the real window: a fake claude linked into
// ~/.local/bin answers the version and sign-in probes, codex and omp are
// missing. The cards show what the core found, and the install dialog shows
// exactly the command the core would run; cancelling it starts nothing. Run
// under window-session.sh.
//
// node agents.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
import { existsSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { fakeClaudeInLocalBin, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("agents.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-agents-");
fixture.writeSettings({ setupDone: true });
fakeClaudeInLocalBin(fixture, fakeAgent);

const cardText = (host) => `document.querySelector("[data-agent=${host}]")?.textContent ?? ""`;

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "agents" });
  try {
    // Every event the page hears from now on.
    await app.evaluate(`(() => {
      window.__events = [];
      window.addEventListener("velorin:message", (event) => {
        const message = readMessage(event.detail);
        if (message.kind === "event") window.__events.push(message.name);
      });
      return true;
    })()`);
    await app.clickText("Agents", "nav button");

    const claude = await app.waitIn("the Claude Code card with the fake's version", `(() => {
      const text = ${cardText("claude")};
      return text.includes("2.1.3") ? text : null;
    })()`);
    run.check(claude.includes("Native installer"), "the Claude Code card shows its install method", claude);
    run.check(claude.includes("~/.local/bin/claude"), "the Claude Code card shows Executable ~/.local/bin/claude", claude);
    run.check(claude.includes("Signed in") && claude.includes("ana@example.com"),
      "the Claude Code card shows a sign-in badge with the account", claude);

    const codex = await app.evaluate(cardText("codex"));
    run.check(codex.includes("Install Codex"), "the Codex card shows its install empty state", codex);

    const omp = await app.evaluate(`(() => {
      const section = [...document.querySelectorAll("section")]
        .find((s) => s.querySelector("h2")?.textContent === "Advanced");
      return section?.querySelector("[data-agent=omp]") ? section.textContent : null;
    })()`);
    run.check(omp !== null, "OMP's card stands under Advanced", String(omp));

    const snapshot = await app.call("get_snapshot");
    const expected = snapshot.hosts.find((host) => host.host === "codex").tool.installCommand;
    run.check(typeof expected === "string" && expected.length > 0, "the core names an install command for Codex",
      JSON.stringify(expected));

    await app.click(await app.waitIn("the Codex card's Install button",
      `[...document.querySelectorAll("[data-agent=codex] button")].find((b) => b.textContent.trim() === "Install")`));
    const shown = await app.waitIn("the install dialog's command box",
      `document.querySelector("[role=dialog] [data-install-command]")?.textContent`);
    run.check(shown === expected, "the install dialog shows exactly the core's install command", shown);

    await app.clickText("Cancel", "[role=dialog] button");
    await app.waitIn("the dialog to close", `document.querySelector("[role=dialog]") === null`);
    // One more round trip through the core: anything the page started would
    // have been sent before it.
    await app.call("get_snapshot");
    const events = await app.evaluate("window.__events");
    run.check(!events.includes("install-output") && !events.includes("install-finished"),
      "cancelling starts no install", JSON.stringify(events));
    run.check(!existsSync(join(fixture.configFolder, "logs")), "cancelling writes no log");
    const button = await app.evaluate(
      `[...document.querySelectorAll("[data-agent=codex] button")].map((b) => b.textContent.trim()).join("|")`);
    run.check(button === "Install", "the Codex card still offers Install", button);
  } finally {
    await app.close();
    fixture.remove();
  }
});
