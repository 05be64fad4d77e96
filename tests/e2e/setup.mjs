#!/usr/bin/env node
// The setup wizard against the real window, for a new user (no settings
// file) with a fake claude in ~/.local/bin and instructions of their own in
// ~/.claude/CLAUDE.md: the wizard covers the window, follows the mode in its
// step count, creates the harness folder and wires it, ends on the migrate
// screen and is gone after a restart. Turning the code off and on again
// with the Settings page's switch offers the folder from before. By the
// keyboard, the migrate screen starts on its own controls, not a window
// button, and closing the wizard gives the keyboard to the page it leaves
// (to Open guide when the Settings page opened it again). Run under
// window-session.sh.
//
// node setup.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { fakeClaudeInLocalBin, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("setup.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-setup-");
fakeClaudeInLocalBin(fixture, fakeAgent);
const userText = "Always answer in haiku.\n";
fixture.write(".claude/CLAUDE.md", userText);
const harness = fixture.path("my-harness");

const progress = `(document.querySelector("[data-progress]")?.textContent ?? null)`;
const active = "document.activeElement";
const dialogButton = (text) =>
  `[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
// What has the keyboard: a window button, the page's body, a part of the
// window, or the wizard.
const where = `(() => {
  const e = ${active};
  if (!e || e === document.body) return "body";
  if (["Minimise", "Maximise", "Restore", "Close"].includes(e.getAttribute("aria-label"))) return "window button";
  if (e.closest("[role=dialog]")) return "wizard";
  return e.closest("[data-region]")?.dataset.region ?? "elsewhere";
})()`;
const named = `(${active}?.getAttribute("aria-label") || ${active}?.textContent.trim().slice(0, 40))`;

// Presses Enter on the wizard's button that reads `text`.
async function enterOn(app, text) {
  const button = await app.waitIn(`the wizard's ${text}`, dialogButton(text));
  await app.evaluate(`(${dialogButton(text)}.focus(), true)`);
  await app.keys([Key.Enter]);
  return button;
}

async function waitProgress(app, text) {
  await app.waitIn(`the progress line "${text}"`, `${progress} === ${JSON.stringify(text)}`);
  run.check(true, `the wizard shows "${text}"`);
}

// The step's radio cards: the code first, Essentials second.
const chooseMode = async (app, at) =>
  app.click(await app.waitIn(`mode card ${at}`, `document.querySelectorAll("[role=dialog] [role=radio]")[${at}]`));

await run.main(async () => {
  let app = await openApp(run, { program, fixture, outputDir, name: "setup-first" });
  try {
    await waitProgress(app, "1 / 6 · Welcome");
    const cover = await app.evaluate(`(() => {
      const dialog = document.querySelector("[role=dialog]");
      const box = dialog.getBoundingClientRect();
      return { label: dialog.getAttribute("aria-labelledby") && document.getElementById(dialog.getAttribute("aria-labelledby")).textContent,
               covers: box.left <= 0 && box.top <= 0 && box.right >= innerWidth && box.bottom >= innerHeight };
    })()`);
    run.check(cover.covers && cover.label === "Set up Velorin", "the wizard covers the window, labelled Set up Velorin",
      JSON.stringify(cover));

    await app.clickText("Get started", "[role=dialog] button");
    await waitProgress(app, "2 / 6 · Your setup");
    await chooseMode(app, 1);
    await waitProgress(app, "2 / 5 · Your setup");
    await chooseMode(app, 0);
    await waitProgress(app, "2 / 6 · Your setup");

    await app.clickText("Continue", "[role=dialog] button");
    await waitProgress(app, "3 / 6 · Harness folder");
    const field = await app.waitCss("#setup-folder");
    await app.click(field);
    await app.keys([Key.Control, "a"]);
    await app.type(field, "~/my-harness");
    const typed = await app.evaluate(`document.getElementById("setup-folder").value`);
    run.check(typed === "~/my-harness", "the folder field reads ~/my-harness", typed);

    await app.clickText("Continue", "[role=dialog] button");
    await waitProgress(app, "4 / 6 · Agents");
    const claude = await app.waitIn("Claude Code's row with its version", `(() => {
      const text = document.querySelector("[role=dialog] [data-agent=claude]")?.textContent ?? "";
      return text.includes("2.1.3") ? text : null;
    })()`);
    run.check(claude.includes("Claude Code"), "the agents step lists Claude Code with its version", claude);
    const codex = await app.evaluate(`[...document.querySelectorAll("[role=dialog] [data-agent=codex] button")]
      .map((b) => b.textContent.trim()).join("|")`);
    run.check(codex === "Install", "the agents step offers Codex with Install", codex);

    await app.clickText("Continue", "[role=dialog] button");
    await waitProgress(app, "5 / 6 · Subscriptions");
    await app.clickText("Continue", "[role=dialog] button");
    await waitProgress(app, "6 / 6 · Ready");
    await enterOn(app, "Start using Velorin");
    await app.waitText("Your harness folder is ready", "[role=dialog] h2");
    await app.waitText("Start in Claude Code", "[role=dialog] button");
    run.check(true, "the migrate screen offers Start in Claude Code");
    await app.waitIn("the keyboard on the migrate screen", `${where} !== "body"`).catch(() => {});
    const migrate = await app.evaluate(`({ where: ${where}, named: ${named} })`);
    run.check(migrate.where === "wizard", "after Enter on Start using Velorin the migrate screen has the keyboard, not on a window button",
      JSON.stringify(migrate));
    await enterOn(app, "Not now");
    await app.waitIn("the wizard to close", `document.querySelector("[role=dialog]") === null`);
    await app.waitIn("the keyboard's place after the wizard", `${where} !== "body"`).catch(() => {});
    const left = await app.evaluate(`({ where: ${where}, named: ${named} })`);
    run.check(left.where === "page", "Enter on Not now gives the keyboard to the page the wizard leaves", JSON.stringify(left));

    const stored = fixture.readSettings();
    run.check(stored.setupDone === true && stored.velorinCode === true && stored.harnessPath === harness,
      "settings.json holds setupDone, velorinCode and the expanded folder", JSON.stringify(stored));
    run.check(existsSync(join(harness, "velorin.toml")), "the harness folder holds velorin.toml");
    const instructions = readFileSync(fixture.path(".claude/CLAUDE.md"), "utf8");
    const block = instructions.indexOf("<!-- BEGIN VELORIN MANAGED INSTRUCTIONS -->");
    run.check(block >= 0 && block < instructions.indexOf(userText.trim()),
      "CLAUDE.md holds the managed block above the user's text", instructions);
  } finally {
    await app.close();
  }

  app = await openApp(run, { program, fixture, outputDir, name: "setup-again" });
  try {
    await app.waitText("Harness", "nav button");
    // The gate asks the core before it would draw; one more round trip
    // after the settings arrived lets it answer.
    await app.call("harness_folder_ready");
    run.check(await app.evaluate(`${progress} === null && !document.querySelector("[role=dialog]")`),
      "after a restart there is no wizard");

    // The Settings page's switch: off at once, on through the Turn-on dialog.
    await app.clickText("Settings", "aside button");
    await app.clickCss("#velorin-code");
    await app.waitIn("the code to be off", `document.querySelector("#velorin-code")?.getAttribute("aria-checked") === "false"`);
    run.check(fixture.readSettings().velorinCode === false, "the switch turned the code off");
    await app.clickCss("#velorin-code");
    const shown = await app.waitIn("the Turn-on dialog",
      `document.querySelector("[role=dialog] [data-harness-path]")?.textContent`);
    run.check(shown === harness, "the Turn-on dialog offers the folder from before", shown);
    await app.clickText("Turn on", "[role=dialog] button");
    await app.waitIn("the dialog to close", `document.querySelector("[role=dialog]") === null`);
    run.check(fixture.readSettings().velorinCode === true, "turning on again stores velorinCode");

    // The wizard opened again from the Settings page, by the keyboard.
    const openGuide = `[...document.querySelectorAll("[data-region=page] button")].find((b) => b.textContent.trim() === "Open guide")`;
    await app.waitIn("the Settings page's Open guide", openGuide);
    await app.evaluate(`(${openGuide}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the wizard", progress);
    for (let steps = 0; !(await app.evaluate(`!!${dialogButton("Start using Velorin")}`)) && steps < 8; steps++) {
      const next = await app.evaluate(`${dialogButton("Get started")} ? "Get started" : "Continue"`);
      const at = await app.evaluate(progress);
      await enterOn(app, next);
      await app.waitIn("the next step", `${progress} !== ${JSON.stringify(at)}`);
    }
    await enterOn(app, "Start using Velorin");
    await app.waitIn("the wizard to close", `document.querySelector("[role=dialog]") === null`);
    await app.waitIn("the keyboard's place after the wizard", `${where} !== "body"`).catch(() => {});
    const back = await app.evaluate(`({ where: ${where}, named: ${named}, opener: ${active} === ${openGuide} })`);
    run.check(back.opener, "Enter on Start using Velorin, opened again from Settings, gives the keyboard back to Open guide",
      JSON.stringify(back));
  } finally {
    await app.close();
    fixture.remove();
  }
});
