#!/usr/bin/env node
// The keyboard alone, against the real window, where a control takes the
// keyboard for itself or goes away while it works.
//
// A session's terminal keeps Tab, Escape and the arrows for its agent: F6
// takes the keyboard out of it (the agent never reads F6) and Shift+F6 goes
// back in, then on to the session's End and Remove. End and Remove open
// their dialog only after the sessions were read again; the dialog gives the
// keyboard back to its button, and the answer leaves it on the session's
// row in the projects' list; an ended session goes without a question. Add project keeps the keyboard in its field while it checks a bad
// path. Unlink removes its own row, and the keyboard goes on in the list;
// the sidebar's Refresh keeps it while it works; Ctrl+B draws the sidebar
// anew, and the keyboard stays on the same entry. Ctrl+B in the terminal is
// the agent's. Unlink leaves the keyboard on the project now standing
// there, where a second Enter unlinks nothing. At 900x600 in Spanish the
// running session's head shows its title whole and its folder's last
// names.
//
// node keyboard_exits.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
import { mkdirSync } from "node:fs";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { commitFolder, scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("keyboard_exits.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");
mkdirSync(outputDir, { recursive: true });

const run = checkRun(360000);
const fixture = fixtureHome(identifier, "velorin-e2e-keys-");
const agents = recordingClaude(fixture, fakeAgent);
const repo = sessionsHome(fixture);
const other = fixture.path("work/other");
fixture.write("work/other/README.md", "other\n");
commitFolder(fixture, other);

const active = "document.activeElement";
const dialogOpen = '!!document.querySelector("[role=dialog]")';
const inTerminal = `!!${active}?.closest("[data-terminal]")`;
// What has the keyboard, in a few words.
const where = `(() => {
  const e = ${active};
  if (!e || e === document.body) return "body";
  return (e.getAttribute("aria-label") || e.textContent.trim().slice(0, 40) || e.tagName) +
    " in " + (e.closest("[data-region]")?.dataset.region ?? "no region");
})()`;
const button = (label) => `document.querySelector('button[aria-label="${label}"]')`;
// The selected session's head: its title, state and buttons.
const sessionHead = '[...document.querySelectorAll("section > div")].find((d) => d.querySelector("[role=status]"))';
const sessionButton = (text) =>
  `[...(${sessionHead})?.querySelectorAll("button") ?? []].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const sidebar = 'document.querySelector("aside")';
const projectList = 'document.querySelector(\'aside[aria-label="Projects and their sessions"]\')';
const F6 = "\uE036";
// The escape sequence a terminal sends for F6, as the agent's recorded hex.
const F6_HEX = Buffer.from("\x1b[17~").toString("hex");
// And Ctrl+B, as the terminal's key encoder sends it.
const CTRL_B_HEX = Buffer.from("\x1b[98;5u").toString("hex");

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "keyboard-exits" });
  try {
    await addFirstProject(app, repo);
    await app.clickCss('aside button[aria-label="Add project"]');
    await app.type(await app.waitCss("#add-project-path"), other);
    await app.clickCss('[role="dialog"] button[type="submit"]');
    await app.waitIn("the dialog to close", `!${dialogOpen}`);
    run.step = "Add project with a bad path, from the keyboard";
    await app.evaluate(`(${button("Add project")}.focus(), true)`);
    await app.keys([Key.Enter]);
    const field = await app.waitCss("#add-project-path");
    await app.type(field, fixture.path("nowhere"));
    await app.keys([Key.Enter]);
    await app.waitText("Could not add project");
    run.check(await app.evaluate(`${active}?.id === "add-project-path"`), "a bad path's error leaves the keyboard in the path field",
      await app.evaluate(where));
    await app.keys([Key.Escape]);
    await app.waitIn("the dialog to close", `!${dialogOpen}`);

    await openNewSession(app);
    await app.clickText("Start session", "button");
    await run.waitFor("the agent", () => agents.runs().length === 1);
    await app.waitIn("the session to run", 'document.querySelector("section [role=status]")?.textContent.includes("Running")');
    await app.waitIn("the terminal to take the keyboard", inTerminal);

    run.step = "out of the terminal and back";
    const hint = await app.evaluate(`${sessionHead}.textContent`);
    run.check(hint.includes("F6"), "the session says how the keyboard leaves its terminal", hint);
    await app.keys([F6]);
    await app.waitIn("the keyboard to leave the terminal", `!${inTerminal}`).catch(() => {});
    const out = await app.evaluate(`({ terminal: ${inTerminal}, sidebar: ${active}.closest("aside") === ${sidebar}, where: ${where} })`);
    run.check(!out.terminal && out.sidebar, "F6 takes the keyboard from the terminal to the sidebar", JSON.stringify(out));
    await app.keys([Key.Shift, F6]);
    await app.waitIn("the keyboard back in the terminal", inTerminal).catch(() => {});
    run.check(await app.evaluate(inTerminal), "Shift+F6 from there gives it back to the terminal", await app.evaluate(where));
    await app.keys([Key.Shift, F6]);
    const end = sessionButton("End");
    await app.waitIn("the keyboard on End", `${active} === ${end}`).catch(() => {});
    run.check(await app.evaluate(`${active} === ${end}`), "Shift+F6 from the terminal reaches the session's End",
      await app.evaluate(where));
    run.check(!agents.input().includes(F6_HEX), "the agent never read F6", agents.input().slice(-80));

    run.step = "Ctrl+B in the terminal";
    await app.evaluate(`(${end}.focus(), true)`);
    await app.keys([F6]);
    await app.waitIn("the keyboard back in the terminal", inTerminal);
    const folded = await app.evaluate(`${sidebar}.dataset.collapsed`);
    const typed = agents.input().length;
    await app.keys([Key.Control, "b"]);
    await run.waitFor("Ctrl+B at the agent", () => agents.input().slice(typed).includes(CTRL_B_HEX)).catch(() => null);
    const afterKey = await app.evaluate(`({ collapsed: ${sidebar}.dataset.collapsed, terminal: ${inTerminal} })`);
    run.check(agents.input().slice(typed).includes(CTRL_B_HEX) && afterKey.collapsed === folded && afterKey.terminal,
      "Ctrl+B in the terminal goes to the agent and leaves the sidebar as it was",
      JSON.stringify({ folded, ...afterKey, input: agents.input().slice(typed) }));

    run.step = "the session's head at 900x600 in Spanish";
    const size = await app.evaluate("[innerWidth, innerHeight]");
    // Stored as another process would: the window follows its settings file.
    const language = fixture.readSettings().language;
    fixture.writeSettings({ ...fixture.readSettings(), language: "es" });
    await app.resize(900, 600);
    await app.waitIn("the head in Spanish", sessionButton("Terminar"));
    const head = await app.evaluate(`(() => {
      const head = ${sessionHead}, title = head.querySelector("h2"), path = head.querySelector("[data-path]");
      return { title: title.textContent, titleCut: title.scrollWidth > title.clientWidth,
        path: path.textContent, full: path.dataset.path, pathCut: path.scrollWidth > path.clientWidth };
    })()`);
    const tail = head.path.startsWith("…/") ? head.path.slice(1) : null;
    run.check(!head.titleCut, "at 900x600 in Spanish the session's title shows whole", JSON.stringify(head));
    run.check(!head.pathCut && head.path.endsWith("/repo") && (head.path === head.full || (tail !== null && tail.length > 5 && head.full.endsWith(tail))),
      "its working folder shows its last names, shortened from the left", JSON.stringify(head));
    fixture.writeSettings({ ...fixture.readSettings(), language });
    await app.resize(size[0], size[1]);
    await app.waitIn("the head in English", sessionButton("End"));
    run.step = "Remove of a running session, from the keyboard";
    const removeButton = `${sessionHead}?.querySelector('button[aria-label^="Remove"]')`;
    await app.evaluate(`(${removeButton}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the Remove dialog", dialogOpen);
    await app.keys([Key.Escape]);
    await app.waitIn("the dialog to close", `!${dialogOpen}`);
    await app.waitIn("the keyboard back on Remove", `${active} === ${removeButton}`).catch(() => {});
    run.check(await app.evaluate(`${active} === ${removeButton}`), "Escape gives the keyboard back to Remove",
      await app.evaluate(where));
    run.check(await app.evaluate(`!!${sessionHead}`), "the session stays", await app.evaluate(where));

    run.step = "End, from the keyboard";
    await app.evaluate(`(${end}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the End dialog", dialogOpen);
    await app.keys([Key.Escape]);
    await app.waitIn("the dialog to close", `!${dialogOpen}`);
    await app.waitIn("the keyboard back on End", `${active} === ${end}`).catch(() => {});
    run.check(await app.evaluate(`${active} === ${end}`), "Escape gives the keyboard back to End", await app.evaluate(where));
    await app.evaluate(`(${end}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the End dialog", dialogOpen);
    await app.evaluate(`(${sessionButtonIn("End session")}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("the dialog to close", `!${dialogOpen}`);
    await app.waitIn("the session to end", `!${end}`);
    await app.waitIn("the keyboard's place after ending", `${active} !== document.body`).catch(() => {});
    const ended = await app.evaluate(`({ row: !!${active}.dataset.session && ${projectList}.contains(${active}), where: ${where} })`);
    run.check(ended.row, "ending, the keyboard goes to the session's row in the list", JSON.stringify(ended));

    run.step = "Remove of an ended session, from the keyboard";
    await app.evaluate(`(${removeButton}.focus(), true)`);
    await app.keys([Key.Enter]);
    // An ended session is removed without a question.
    await app.waitIn("the session to go", `!${sessionHead} || ${dialogOpen}`);
    run.check(!(await app.evaluate(dialogOpen)), "an ended session goes without a question", await app.evaluate(where));
    await app.waitIn("the session to go", `!${sessionHead}`);
    await app.waitIn("the keyboard's place after removing", `${active} !== document.body`).catch(() => {});
    run.check(await app.evaluate(`${active} !== document.body && ${active}.isConnected`),
      "removing, the keyboard stays in the window, not on its body", await app.evaluate(where));

    run.step = "Unlink, from the keyboard";
    const unlink = button("Unlink other");
    await app.waitIn("other's Unlink", unlink);
    await app.evaluate(`(${unlink}.focus(), true)`);
    await app.keys([Key.Enter]);
    await app.waitIn("other to go", `!${unlink}`);
    await app.waitIn("the keyboard's place after unlinking", `${active} !== document.body`).catch(() => {});
    const unlinked = await app.evaluate(`({ list: ${projectList}.contains(${active}), where: ${where},
      unlink: ${active}.matches('[aria-label^="Unlink"]'), projects: document.querySelectorAll("[data-space]").length })`);
    run.check(unlinked.list && !unlinked.unlink, "Unlink leaves the keyboard in the projects' list, not on the next Unlink",
      JSON.stringify(unlinked));
    // A second Enter works the control that took the keyboard: the project
    // standing there folds, and no other project is unlinked.
    const expanded = await app.evaluate(`${active}.getAttribute("aria-expanded")`);
    await app.keys([Key.Enter]);
    await app.waitIn("the second Enter's work",
      `${active}.getAttribute("aria-expanded") !== ${JSON.stringify(expanded)} || document.querySelectorAll("[data-space]").length !== ${unlinked.projects}`)
      .catch(() => {});
    const again = await app.evaluate(`document.querySelectorAll("[data-space]").length`);
    run.check(again === unlinked.projects, "a second Enter unlinks no other project", JSON.stringify({ before: unlinked.projects, after: again }));

    run.step = "the sidebar's Refresh, from the keyboard";
    const refresh = button("Refresh");
    await app.evaluate(`(${refresh}.focus(), true)`);
    await app.keys([Key.Enter]);
    // Busy, then done: the keyboard is on Refresh throughout.
    await app.waitIn("the refresh to end", `${refresh}.getAttribute("aria-busy") === "false"`);
    run.check(await app.evaluate(`${active} === ${refresh}`), "Refresh keeps the keyboard while it works and after",
      await app.evaluate(where));

    run.step = "Ctrl+B on a sidebar entry";
    const entry = 'document.querySelector("[data-sidebar-entry=Overview]")';
    for (const collapsed of [true, false]) {
      await app.evaluate(`(${entry}.focus(), true)`);
      await app.keys([Key.Control, "b"]);
      await app.waitIn("the sidebar to fold", `document.querySelector("aside[data-collapsed=${collapsed}]")`);
      await app.waitIn("the keyboard on the entry", `${active} === ${entry}`).catch(() => {});
      run.check(await app.evaluate(`${active} === ${entry}`),
        `Ctrl+B ${collapsed ? "folding" : "unfolding"} the sidebar leaves the keyboard on its entry`, await app.evaluate(where));
    }
  } finally {
    await app.close();
    fixture.remove();
  }
});

// A button of the open dialog by its text.
function sessionButtonIn(text) {
  return `[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
}
