#!/usr/bin/env node
// The Review page and the details sheet against the real window: in a
// fixture home with the harness code on, a scan finds a validatable finding
// (Claude Code's settings), one that must be fixed and can be removed (a
// broken skill link) and one whose file cannot be shown (OMP's binary
// settings). Validating with a note writes validations.json, Unvalidate
// takes it back, a finding's file opens in the viewer as plain numbered
// text, a binary file shows the core's error, and the removal moves the
// link into the fixture home's Trash. Run under window-session.sh.
//
// node review.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD
import { existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, velorinCmd] = scriptArgs("review.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD");

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-review-");
const home = fixture.home;

const SETTINGS_ID = "global:claude|hostSetting|.claude/settings.json";
const BINARY_ID = "global:omp|hostSetting|.omp/agent/config.yml";
const BROKEN_ID = "global:claude|brokenLink|.claude/skills/broken";
const HTML = "<img src=x onerror=alert(1)>";

const velorin = (command, args) => runVelorinCmd(velorinCmd, fixture, command, args);

function prepare() {
  fixture.loginShell([]);
  fixture.writeSettings({ setupDone: true });
  fixture.write(".claude/settings.json", `{\n  "model": "${HTML}"\n}\n`);
  fixture.write(".codex/config.toml", "");
  fixture.write(".omp/agent/config.yml", "a: \u0000\n");
  velorin("harness_create", { path: join(home, "velorin") });
  symlinkSync(join(home, "nowhere"), join(home, ".claude/skills/broken"));
}

const row = (id) => `document.querySelector(${JSON.stringify(`[data-finding=${JSON.stringify(id)}]`)})`;
const rowText = (id) => `${row(id)}?.textContent ?? ""`;
// The topmost dialog (the removal and validate dialogs open over the sheet).
const topDialog = "[...document.querySelectorAll('[role=dialog]')].at(-1)";
const buttonIn = (scope, text) =>
  `[...(${scope})?.querySelectorAll('button') ?? []].find((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled)`;
// A segmented control's option by its label (its count follows the label).
const radio = (group, label) =>
  `[...document.querySelectorAll('[aria-label=${JSON.stringify(group)}] [role=radio]')].find((b) => [...b.querySelectorAll('span:not(.font-mono)')].some((s) => s.textContent === ${JSON.stringify(label)}))`;
const validations = () => {
  const file = join(fixture.configFolder, "validations.json");
  return existsSync(file) ? readFileSync(file, "utf8") : "";
};

await run.main(async () => {
  prepare();
  const app = await openApp(run, { program, fixture, outputDir, name: "review" });
  try {
    await app.call("scan");
    await app.clickText("Review", "nav button");
    await app.waitIn("the settings finding", row(SETTINGS_ID));
    run.check(await app.evaluate(`!!${row(BROKEN_ID)} && !!${row(BINARY_ID)}`), "every finding is listed under To review");
    run.check((await app.evaluate(rowText(BROKEN_ID))).includes("Fix required"), "the broken link reads Fix required");

    // Validate with a note, with every state shown so the row stays.
    await app.click(await app.waitIn("the state option All", radio("Review state", "All")));
    await app.click(await app.waitIn("the row's check box", `${row(SETTINGS_ID)}.querySelector('input')`));
    await app.click(await app.waitIn("the toolbar's Validate", buttonIn("document.querySelector('[aria-label=\"Selected findings\"]')", "Validate1")));
    const note = await app.waitIn("the note field", `${topDialog}?.querySelector('textarea')`);
    await app.type(note, "  checked by hand ");
    await app.click(await app.waitIn("the dialog's Validate", buttonIn(`${topDialog}?.querySelector('.flex-col-reverse')`, "Validate")));
    await app.waitIn("the row to read Validated", `${rowText(SETTINGS_ID)}.endsWith("Validated")`);
    const stored = validations();
    run.check(stored.includes(SETTINGS_ID) && stored.includes('"checked by hand"'), "validations.json holds the approval with the trimmed note", stored);

    await app.click(await app.waitIn("the row's check box", `${row(SETTINGS_ID)}.querySelector('input')`));
    await app.click(await app.waitIn("the toolbar's Unvalidate", buttonIn("document.querySelector('[aria-label=\"Selected findings\"]')", "Unvalidate1")));
    await app.waitIn("the row to read Unreviewed", `${rowText(SETTINGS_ID)}.endsWith("Unreviewed")`);
    run.check(!validations().includes(SETTINGS_ID), "Unvalidate removes the approval from validations.json");

    // The finding's file in the viewer, drawn as text.
    await app.click(await app.waitIn("the settings row", `${row(SETTINGS_ID)}.querySelector('button')`));
    await app.clickCss('[role=dialog] [aria-label="Open settings.json"]');
    await app.waitIn("numbered lines", "document.querySelectorAll('[data-viewer] [data-line]').length === 3");
    const viewer = await app.evaluate(`({
      second: document.querySelector('[data-viewer] [data-line="2"]').textContent,
      images: document.querySelectorAll('[data-viewer] img').length,
    })`);
    run.check(viewer.second === `2  "model": "${HTML}"` && viewer.images === 0, "the viewer shows the markup literally with line numbers", JSON.stringify(viewer));

    // A binary file shows the core's error.
    await app.keys([Key.Escape]);
    await app.waitIn("the sheet to close", "!document.querySelector('[role=dialog]')");
    run.check(await app.evaluate("!!document.querySelector('[data-viewer]')"), "Escape closed the sheet but not the viewer");

    // Widened as far as the handle lets it, the viewer still ends at the
    // window's right edge; then back to its width.
    const handleWidth = "document.querySelector('[role=separator]').getAttribute('aria-valuenow')";
    await app.evaluate("document.querySelector('[role=separator]').focus()");
    let presses = 0;
    for (let last = null, now = await app.evaluate(handleWidth); now !== last && presses < 100; presses++) {
      await app.keys([Key.Left]);
      [last, now] = [now, await app.evaluate(handleWidth)];
    }
    const edge = await app.evaluate(`({ right: document.querySelector('[data-viewer]').getBoundingClientRect().right,
      window: window.innerWidth, page: document.documentElement.scrollWidth })`);
    run.check(Math.abs(edge.right - edge.window) < 1 && edge.page <= edge.window,
      "the widest viewer ends at the window's right edge", JSON.stringify(edge));
    for (; presses > 0; presses--) await app.keys([Key.Right]);
    await app.click(await app.waitIn("the binary row", `${row(BINARY_ID)}.querySelector('button')`));
    await app.clickCss('[role=dialog] [aria-label="Open config.yml"]');
    await app.waitText("Could not read the file");
    run.check(
      await app.evaluate(`document.querySelector('[data-viewer]').textContent.includes(${JSON.stringify(join(home, ".omp/agent/config.yml") + " is a binary file")})`),
      "the viewer shows the core's text for a binary file",
    );

    // The removal: its plan, then the link in the Trash.
    await app.keys([Key.Escape]);
    await app.waitIn("the sheet to close", "!document.querySelector('[role=dialog]')");
    await app.click(await app.waitIn("the broken link row", `${row(BROKEN_ID)}.querySelector('button')`));
    await app.click(await app.waitIn("the sheet's Remove", buttonIn("document.querySelector('[role=dialog]')", "Remove")));
    await app.waitIn("the plan", `${topDialog}?.querySelector('[data-plan]')`);
    run.check((await app.evaluate(`${topDialog}.textContent`)).includes("Recovery:"), "the removal dialog shows the plan");
    await app.click(await app.waitIn("the dialog's Remove", buttonIn(topDialog, "Remove")));
    await app.waitText("Removed");
    await app.waitIn("the sheet to close", "!document.querySelector('[role=dialog]')");
    const trashed = join(home, ".local/share/Trash/files/broken");
    run.check(lstatSync(join(home, ".claude/skills/broken"), { throwIfNoEntry: false }) === undefined &&
        lstatSync(trashed, { throwIfNoEntry: false })?.isSymbolicLink() === true,
      "the link moved into the fixture home's Trash");
    await app.waitIn("the broken link's row to go", `!${row(BROKEN_ID)}`);
  } catch (error) {
    console.log(`page: ${await app.evaluate("document.body.textContent").catch(() => "?")}`);
    throw error;
  } finally {
    mkdirSync(outputDir, { recursive: true });
    await app.screenshot(join(outputDir, "review.png")).catch(() => {});
    await app.close();
    fixture.remove();
  }
});
