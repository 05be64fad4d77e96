#!/usr/bin/env node
// Where the keyboard is after a dialog and after a scroll, against the real
// window, in a home whose Review list is longer than the window (twenty
// projects with a few findings each).
//
// A dialog opened with the mouse gives the keyboard back to its opener,
// however it is closed (Escape, Cancel, its X, a click outside, its answer),
// and the opener's tooltip stays shut: Add project from the Sessions
// column's +, whose next Tab goes on from there. Validate opened from the
// selection's bar of a scrolled Review: Escape gives the keyboard back to
// the bar's Validate; validating empties the selection and removes the bar,
// and the keyboard goes to the list before it, with the page still scrolled.
//
// A row's control keeps the keyboard while the list is scrolled far away
// from it and back; Tab then goes on to the next row.
//
// node keyboard_place.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { commitFolder, runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, velorinCmd] = scriptArgs("keyboard_place.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD");
mkdirSync(outputDir, { recursive: true });

const run = checkRun(360000);
const fixture = fixtureHome(identifier, "velorin-e2e-keyboard-");
const home = fixture.home;
const PROJECTS = 20;

function prepare() {
  fixture.loginShell([]);
  fixture.writeSettings({ setupDone: true, roots: [join(home, "code")], language: "en" });
  fixture.write(".claude/settings.json", '{\n  "model": "opus"\n}\n');
  runVelorinCmd(velorinCmd, fixture, "harness_create", { path: join(home, "velorin") });
  for (let i = 0; i < PROJECTS; i++) {
    const name = `project-${String(i).padStart(2, "0")}`;
    fixture.write(`code/${name}/CLAUDE.md`, `# ${name}\n`);
    fixture.write(`code/${name}/AGENTS.md`, `# ${name}\n`);
    fixture.write(`code/${name}/.claude/skills/${name}-release/SKILL.md`, `---\nname: ${name}-release\ndescription: Releases.\n---\n`);
    fixture.write(`code/${name}/.mcp.json`, JSON.stringify({ mcpServers: { docs: { command: "npx", args: ["docs-mcp"] } } }));
    commitFolder(fixture, join(home, "code", name));
  }
}

const active = "document.activeElement";
const dialogOpen = '!!document.querySelector("[role=dialog]")';
const dialogButton = (text) =>
  `[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled)`;
// Review's list of rows (the Sessions column's stays in the document).
const findingList = '[...document.querySelectorAll("[data-rows]")].find((list) => list.querySelector("[data-finding]"))';
// The element that scrolls it.
const scroller = `(() => {
  let e = ${findingList};
  while (e && !/(auto|scroll)/.test(getComputedStyle(e).overflowY)) e = e.parentElement;
  return e;
})()`;
// The indexes of its drawn rows.
const drawn = `[...(${findingList}).querySelectorAll("[data-index]")].map((e) => Number(e.dataset.index))`;
const rowOf = (expression) => `(${expression})?.closest("[data-index]")?.dataset.index ?? null`;

// The ways of closing a dialog whose cancel button reads `cancel`.
const closers = (app, cancel) => ({
  Escape: () => app.keys([Key.Escape]),
  [cancel]: async () => app.click(await app.waitIn(`the dialog's ${cancel}`, dialogButton(cancel))),
  "its X": async () => app.click(await app.waitIn("the dialog's X", dialogButton("Close"))),
  "a click outside": () => app.clickAt(8, 400),
});

await run.main(async () => {
  prepare();
  const app = await openApp(run, { program, fixture, outputDir, name: "keyboard-place" });
  try {
    await app.call("scan");

    run.step = "Add project, opened with the mouse";
    await app.clickText("Sessions", "nav button");
    const plus = 'document.querySelector(\'aside button[aria-label="Add project"]\')';
    const onPlus = `${active} === ${plus} && ${plus}.dataset.state === "closed" && !document.querySelector("[role=tooltip]")`;
    const ways = {
      ...closers(app, "Cancel"),
      "adding a project": async () => {
        await app.type(await app.waitCss("#add-project-path"), join(home, "code", "project-00"));
        await app.clickCss('[role="dialog"] button[type="submit"]');
      },
    };
    for (const [way, close] of Object.entries(ways)) {
      await app.click(await app.waitIn("the Sessions column's +", plus));
      await app.waitCss("#add-project-path");
      await close();
      await app.waitIn("the dialog to close", `!${dialogOpen}`);
      await app.waitIn(`the keyboard on + after ${way}`, `${active} !== document.body && ${active} !== null`);
      run.check(await app.evaluate(onPlus), `closed by ${way}, Add project gives the keyboard back to +, its tooltip shut`,
        await app.evaluate(`${active}?.outerHTML.slice(0, 120)`));
    }
    await app.keys([Key.Tab]);
    const next = await app.evaluate(`({ nav: !!${active}.closest("nav"), body: ${active} === document.body, aside: !!${active}.closest("aside") })`);
    run.check(!next.nav && !next.body && next.aside, "Tab then goes on in the Sessions column", JSON.stringify(next));

    run.step = "Validate from a scrolled Review";
    await app.clickText("Review", "nav button");
    const settingsRow = 'document.querySelector(\'[data-finding="global:claude|hostSetting|.claude/settings.json"]\')';
    await app.click(await app.waitIn("the settings finding's check box", `${settingsRow}?.querySelector("input")`));
    const toolbarValidate = `[...document.querySelectorAll('[aria-label="Selected findings"] button')].find((b) => b.textContent.trim().startsWith("Validate"))`;
    await app.waitIn("the selection's bar", toolbarValidate);
    await app.evaluate(`(${scroller}.scrollTop = ${scroller}.scrollHeight / 2, true)`);
    await app.waitIn("rows past the first screen drawn", `Math.max(...${drawn}) > 60`);
    const scrolled = await app.evaluate(`${scroller}.scrollTop`);
    run.check(scrolled > 0, "Review is scrolled", String(scrolled));

    const validateWays = closers(app, "Cancel");
    for (const [way, close] of Object.entries(validateWays)) {
      await app.click(await app.waitIn("the bar's Validate", toolbarValidate));
      await app.waitIn("the Validate dialog", dialogOpen);
      await close();
      await app.waitIn("the dialog to close", `!${dialogOpen}`);
      await app.waitIn(`the keyboard back after ${way}`, `${active} !== document.body`);
      const back = await app.evaluate(`({ validate: ${active} === ${toolbarValidate}, top: ${scroller}.scrollTop })`);
      run.check(back.validate && Math.abs(back.top - scrolled) < 2,
        `closed by ${way}, Validate gives the keyboard back to the bar's Validate, the page still scrolled`, JSON.stringify(back));
    }
    await app.click(await app.waitIn("the bar's Validate", toolbarValidate));
    await app.click(await app.waitIn("the dialog's Validate", dialogButton("Validate")));
    await app.waitIn("the dialog to close", `!${dialogOpen}`);
    await app.waitIn("the selection's bar to go", `!document.querySelector('[aria-label="Selected findings"]')`);
    await app.waitIn("the keyboard's place after validating", `${active} !== document.body`);
    const after = await app.evaluate(`({ inList: (${findingList}).contains(${active}), top: ${scroller}.scrollTop })`);
    run.check(after.inList && after.top > 0, "after validating, the keyboard is in the list and the page stays scrolled", JSON.stringify(after));

    run.step = "a focused row scrolled away and back";
    await app.evaluate(`(${scroller}.scrollTop = 0, true)`);
    await app.waitIn("the first rows drawn", `${drawn}.includes(0)`);
    const start = await app.evaluate(`(() => {
      const row = [...(${findingList}).querySelectorAll("[data-finding]")][3];
      row.querySelector("button").focus();
      return { index: Number(row.dataset.index), finding: row.dataset.finding };
    })()`);
    await app.evaluate(`(${scroller}.scrollTop = ${scroller}.scrollHeight, true)`);
    await app.waitIn("the last rows drawn", `Math.min(...${drawn}.filter((i) => i !== ${start.index})) > ${start.index + 30}`);
    const away = await app.evaluate(`({ finding: ${active}.closest("[data-finding]")?.dataset.finding ?? null, connected: ${active}.isConnected })`);
    run.check(away.finding === start.finding && away.connected, "scrolled far away, the row keeps the keyboard", JSON.stringify(away));
    await app.evaluate(`(${scroller}.scrollTop = 0, true)`);
    await app.waitIn("the first rows drawn again", `${drawn}.includes(0)`);
    await app.keys([Key.Tab]);
    const tabbed = await app.evaluate(rowOf(active));
    run.check(tabbed === String(start.index + 1), "scrolled back, Tab goes on to the next row", JSON.stringify({ tabbed, from: start.index }));
  } finally {
    await app.close();
    fixture.remove();
  }
});
