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
// from it and back; Tab then goes on to the next row. Tab and Shift+Tab
// from the row while it is out of view bring the row's neighbour in the
// list into view and give it the keyboard.
//
// With the keyboard alone: a dialog's first control shows its ring; a
// filter's radio group is one Tab stop whose
// arrows move the choice; Enter on a finding opens its sheet with the
// keyboard in it, and Escape gives the keyboard back to the row; F6 from a
// checked row reaches the selection's bar, whose arrows move along it; a
// Projects facet count opens Review with the keyboard on the page. An open
// sheet keeps the keyboard from what it dims; Tab to a row under the
// selection's bar brings the row clear of the bar.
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
// Whether the element is in view in the list's scroller.
const inView = (expression) => `(() => {
  const box = (${expression}).getBoundingClientRect(), frame = ${scroller}.getBoundingClientRect();
  return box.height > 0 && box.top >= frame.top - 1 && box.bottom <= frame.bottom + 1;
})()`;
const rowOf = (expression) => `((${expression})?.closest("[data-index]")?.dataset.index ?? null)`;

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

    run.step = "Add project, opened with the keyboard";
    await app.evaluate(`(${plus}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the Add project dialog", dialogOpen);
    await app.waitIn("the keyboard in the dialog", `document.querySelector("[role=dialog]").contains(${active})`);
    const ring = await app.evaluate(`(() => {
      const style = getComputedStyle(${active});
      return { tag: ${active}.tagName, outline: style.outlineStyle, shadow: style.boxShadow,
        keyboard: document.documentElement.hasAttribute("data-keyboard"), visible: ${active}.matches(":focus-visible"),
        mix: CSS.supports("color", "color-mix(in oklab, red 50%, transparent)") };
    })()`);
    run.check(ring.outline !== "none" || ring.shadow !== "none", "the dialog's first control shows its focus ring", JSON.stringify(ring));
    await app.keys([Key.Escape]);
    await app.waitIn("the dialog to close", `!${dialogOpen}`);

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
    run.check(await app.evaluate(inView(active)), "after validating, the row with the keyboard is in view",
      JSON.stringify(await app.evaluate(`({ row: ${rowOf(active)}, drawn: ${drawn} })`)));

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

    run.step = "Tab and Shift+Tab from a focused row out of view";
    for (const [keys, step, name] of [[[Key.Tab], 1, "Tab"], [[Key.Shift, Key.Tab], -1, "Shift+Tab"]]) {
      await app.evaluate(`(${scroller}.scrollTop = 0, true)`);
      await app.waitIn("the first rows drawn", `${drawn}.includes(0)`);
      // The row's open button (after its check box): the next control is
      // the next row's check box, the previous one its own.
      const from = await app.evaluate(`(() => {
        const row = [...(${findingList}).querySelectorAll("[data-finding]")][5];
        row.querySelector("button").focus();
        return Number(row.dataset.index);
      })()`);
      await app.evaluate(`(${scroller}.scrollTop = ${scroller}.scrollHeight, true)`);
      await app.waitIn("the last rows drawn", `Math.min(...${drawn}.filter((i) => i !== ${from})) > ${from + 30}`);
      await app.keys(keys);
      await app.waitIn(`the keyboard to move on from row ${from}`, `${rowOf(active)} !== "${from}" || !(${active}.matches("button"))`).catch(() => {});
      await app.waitIn("the keyboard's row in view", inView(active)).catch(() => {});
      const moved = await app.evaluate(`({ row: ${rowOf(active)}, box: ${active}.matches("input[type=checkbox]"), inView: ${inView(active)} })`);
      const expected = step > 0 ? String(from + 1) : String(from);
      run.check(moved.inView && moved.row === expected && moved.box,
        `${name} from a row out of view brings its neighbour in the list into view`, JSON.stringify({ ...moved, from }));
    }

    run.step = "a filter's radio group, by the arrows";
    await app.evaluate(`(${scroller}.scrollTop = 0, true)`);
    const group = 'document.querySelector("[role=radiogroup][aria-label=\'Review state\']")';
    const checked = `${group}.querySelector("[aria-checked=true]")`;
    const before = await app.evaluate(`${checked}.textContent`);
    await app.evaluate(`(${checked}.focus(), true)`);
    await app.keys([Key.Right]);
    await app.waitIn("the choice to move", `${checked}.textContent !== ${JSON.stringify(before)}`).catch(() => {});
    const radio = await app.evaluate(`({ checked: ${checked}.textContent, focused: ${active} === ${checked},
      stops: [...${group}.querySelectorAll("[role=radio]")].filter((r) => r.tabIndex >= 0).length })`);
    run.check(radio.checked !== before && radio.focused && radio.stops === 1,
      "the right arrow moves the choice and the keyboard, and the group is one Tab stop", JSON.stringify({ before, ...radio }));
    await app.keys([Key.Left]);
    await app.waitIn("the choice to move back", `${checked}.textContent === ${JSON.stringify(before)}`).catch(() => {});
    run.check(await app.evaluate(`${checked}.textContent === ${JSON.stringify(before)} && ${active} === ${checked}`),
      "the left arrow moves it back", await app.evaluate(`${checked}.textContent`));

    run.step = "a finding's sheet, by the keyboard";
    await app.waitIn("the first rows drawn", `${drawn}.includes(0)`);
    const opener = `[...(${findingList}).querySelectorAll("[data-finding]")][1].querySelector("button")`;
    await app.evaluate(`(${opener}.focus(), true)`);
    const openerId = await app.evaluate(`${opener}.closest("[data-finding]").dataset.finding`);
    await app.keys([Key.Enter]);
    await app.waitIn("the sheet", 'document.querySelector("[role=dialog]")');
    await app.waitIn("the keyboard in the sheet", `!!${active}.closest("[role=dialog]")`).catch(() => {});
    run.check(await app.evaluate(`!!${active}.closest("[role=dialog]")`), "Enter on a finding opens its sheet with the keyboard in it",
      await app.evaluate(`${active}.outerHTML.slice(0, 100)`));
    // What the sheet dims is out of the keyboard's reach: Tab, Shift+Tab,
    // F6 and Shift+F6 stay in the sheet (or leave the page for the window,
    // where the next Tab comes back to the sheet).
    const under = [];
    const walk = [...Array(14).fill([Key.Tab]), ...Array(3).fill(["\uE036"]), ...Array(3).fill([Key.Shift, "\uE036"]),
      ...Array(6).fill([Key.Shift, Key.Tab])];
    for (const keys of walk) {
      await app.keys(keys);
      const at = await app.evaluate(`${active} === document.body || !!${active}.closest("[role=dialog], [data-viewer]") ? null :
        (${active}.getAttribute("aria-label") || ${active}.textContent.trim().slice(0, 30) || ${active}.tagName)`);
      if (at !== null) under.push(at);
    }
    run.check(under.length === 0, "with a finding's sheet open, the keyboard never goes under it", JSON.stringify(under));
    // Back on the sheet itself (a control there would show its tooltip,
    // which the next Escape closes first).
    await app.evaluate(`(document.querySelector("[role=dialog]").focus(), true)`);
    await app.keys([Key.Escape]);
    await app.waitIn("the sheet to close", '!document.querySelector("[role=dialog]")');
    await app.waitIn("the keyboard back", `${active} !== document.body`).catch(() => {});
    run.check(await app.evaluate(`${active}.closest("[data-finding]")?.dataset.finding === ${JSON.stringify(openerId)}`),
      "Escape closes the sheet and gives the keyboard back to the finding", await app.evaluate(`${active}.outerHTML.slice(0, 100)`));

    run.step = "the selection's bar, from a checked row";
    const box = `[...(${findingList}).querySelectorAll("[data-finding]")][2].querySelector("input[type=checkbox]")`;
    await app.evaluate(`(${box}.focus(), true)`);
    await app.keys([" "]);
    const bar = `document.querySelector('[role=toolbar][aria-label="Selected findings"]')`;
    await app.waitIn("the selection's bar", bar);
    run.check(/F6/.test(await app.evaluate(`${bar}.textContent`)), "the bar says how the keyboard reaches it",
      await app.evaluate(`${bar}.textContent`));
    await app.keys(["\uE036"]);
    await app.waitIn("the keyboard in the bar", `${bar}.contains(${active})`).catch(() => {});
    const first = await app.evaluate(`${bar}.contains(${active}) ? ${active}.textContent.trim() : null`);
    run.check(first !== null, "F6 from the checked row takes the keyboard to the bar", await app.evaluate(`${active}.outerHTML.slice(0, 100)`));
    await app.keys([Key.Right]);
    const second = await app.evaluate(`${bar}.contains(${active}) ? ${active}.textContent.trim() : null`);
    run.check(second !== null && second !== first, "the right arrow moves along the bar", JSON.stringify({ first, second }));
    const barStops = await app.evaluate(`[...${bar}.querySelectorAll("button")].filter((b) => !b.disabled && b.tabIndex >= 0).length`);
    run.check(barStops === 1, "the bar is one Tab stop", String(barStops));

    run.step = "a row under the selection's bar, from the keyboard";
    // A row's check box stands under the bar; the keyboard comes to it by
    // Tab from the row before, focused as after a pointer press (nothing
    // is brought into view for that).
    const rowUnder = await app.evaluate(`(() => {
      const frame = ${bar}.getBoundingClientRect(), middle = (frame.top + frame.bottom) / 2;
      const boxes = [...(${findingList}).querySelectorAll("[data-finding] input[type=checkbox]")];
      const at = boxes.findIndex((box) => box.getBoundingClientRect().top > frame.top - 40);
      const box = boxes[at + 1];
      const own = box.getBoundingClientRect();
      ${scroller}.scrollTop += (own.top + own.bottom) / 2 - middle;
      return box.closest("[data-finding]").dataset.finding;
    })()`);
    const underBox = `document.querySelector('[data-finding="' + ${JSON.stringify(rowUnder)} + '"] input[type=checkbox]')`;
    const covered = `(() => { const box = ${underBox}.getBoundingClientRect(), frame = ${bar}.getBoundingClientRect();
      return box.bottom > frame.top && box.top < frame.bottom; })()`;
    await app.waitIn("the row's check box under the bar", covered);
    await app.evaluate(`(document.documentElement.removeAttribute("data-keyboard"),
      ${underBox}.closest("[data-finding]").previousElementSibling.querySelector("button").focus(), true)`);
    await app.keys([Key.Tab]);
    await app.waitIn("the keyboard on the check box", `${active} === ${underBox}`).catch(() => {});
    await app.waitIn("the check box clear of the bar", `!${covered} && ${inView(underBox)}`).catch(() => {});
    const cleared = await app.evaluate(`({ focused: ${active} === ${underBox}, covered: ${covered}, inView: ${inView(underBox)},
      box: ${underBox}.getBoundingClientRect().bottom, bar: ${bar}.getBoundingClientRect().top })`);
    run.check(cleared.focused && !cleared.covered && cleared.inView, "Tab to a row under the selection's bar brings it clear of the bar",
      JSON.stringify(cleared));

    await app.evaluate(`([...${bar}.querySelectorAll("button")].find((b) => b.textContent.trim() === "Clear").focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the bar to go", `!${bar}`);

    run.step = "a Projects facet count";
    await app.clickText("Projects", "nav button");
    const count = 'document.querySelector(\'table[aria-label="Projects by facet"] td button[aria-label*="finding"]\')';
    await app.waitIn("a facet count", count);
    await app.evaluate(`(${count}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("Review", `${findingList}`);
    await app.waitIn("the keyboard on the page", `${active} !== document.body`).catch(() => {});
    run.check(await app.evaluate(`${active} !== document.body && !!${active}.closest("main") && !${active}.closest("header")`),
      "a facet count opens Review with the keyboard on the page", await app.evaluate(`${active}.outerHTML.slice(0, 100)`));
  } finally {
    await app.close();
    fixture.remove();
  }
});
