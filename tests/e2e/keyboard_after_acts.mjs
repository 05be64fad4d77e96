#!/usr/bin/env node
// Where the keyboard goes after an act that removes, ends or validates,
// with the keyboard alone, against the real window and a fake claude that
// records every byte its terminal reads (tests/support/fake-agent):
//
// 1. remove-from-terminal: two projects with a running session each; from
//    the second one's terminal, Shift+F6, Tab to Remove, Enter, Tab to
//    "Remove session", Enter. The keyboard is then in the list, and one
//    more Enter reaches the remaining agent with no byte (the next byte it
//    reads is a marker typed into its terminal by F6).
// 2. ended-sessions: three running sessions; End (and its question) by
//    keys leaves the keyboard on the session's row in the list, and three
//    more Enters remove nothing; Remove of the ended session, which asks
//    nothing, leaves it in the list too, and three more Enters remove
//    nothing more.
// 3. validate-in-sheet: Validate in a finding's sheet, by Enter; a second
//    Enter leaves the finding validated. Unvalidate then hands the keyboard
//    to the Validate drawn in its stead, which no toast covers.
// 4. long-project-name: a project whose folder's name is 83 characters, in
//    Spanish: at 900×600 and 1152×720 the session's head shows its branch
//    and folder inside the window, and nothing scrolls sideways.
//
// node keyboard_after_acts.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT VELORIN_CMD CASE
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { commitFolder, runCase, runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent, velorinCmd, caseName] = scriptArgs(
  "keyboard_after_acts.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT VELORIN_CMD CASE",
);
mkdirSync(outputDir, { recursive: true });

const run = checkRun(360000);
const F6 = "\uE036";
const active = "document.activeElement";
const inRegion = (name) => `!!${active}?.closest('[data-region="${name}"]')`;
const inTerminal = `!!${active}?.closest("[data-terminal]")`;
const dialogOpen = '!!document.querySelector("[role=dialog]")';
const describeActive = `(${active} === document.body ? "body" : (${active}.getAttribute("aria-label") || ${active}.textContent.trim().slice(0, 40) || ${active}.tagName))`;

// Presses Tab until the focused control's text or name is `name` (a few
// times at most); returns whether it got there.
async function tabTo(app, name, limit = 12) {
  const there = `(${describeActive}) === ${JSON.stringify(name)} || (${describeActive}).startsWith(${JSON.stringify(name)})`;
  for (let i = 0; i < limit; i++) {
    if (await app.evaluate(there)) return true;
    await app.keys([Key.Tab]);
  }
  return app.evaluate(there);
}

// The records of sessions.json.
const sessionRecords = (fixture) => {
  const file = join(fixture.dataFolder, "sessions/sessions.json");
  return existsSync(file) ? Object.values(JSON.parse(readFileSync(file, "utf8")).sessions ?? {}) : [];
};

// Every terminal drawn has shown the agent's READY, and there are `count`.
const terminalsReady = (count) => `(() => {
  const boxes = [...document.querySelectorAll("[data-terminal]")].filter((e) => e.terminalLines);
  return boxes.length === ${count} && boxes.every((e) => e.terminalLines().includes("READY"));
})()`;

// A folder of the fixture home that is a git checkout, for a project.
function project(fixture, name) {
  fixture.write(`work/${name}/README.md`, "hello\n");
  commitFolder(fixture, fixture.path(`work/${name}`));
  return fixture.path(`work/${name}`);
}

// Presses Enter `times` times, waiting after each until the page is not
// busy with a session (no "Updating…" in the head, no question open).
async function enters(app, times) {
  for (let i = 0; i < times; i++) {
    await app.keys([Key.Enter]);
    await app.waitIn("the page at rest", `!byText("Updating…") && !${dialogOpen}`);
  }
}

const cases = {
  "remove-from-terminal": async () => {
    // The first project is work/repo, the second proj-02.
    const started = await openWithSessionsIn("remove-from-terminal", (fixture) => [
      fixture.path("work/repo"),
      project(fixture, "proj-02"),
    ]);
    const { fixture, agents, app, close } = started;
    try {
      run.step = "Remove session from the terminal, by keys";
      await app.keys([Key.Shift, F6]);
      await app.waitIn("the keyboard in the session's head", inRegion("session"));
      run.check(await tabTo(app, "Remove "), "Tab reaches the session's Remove", await app.evaluate(describeActive));
      await app.keys([Key.Enter]);
      await app.waitIn("the question", dialogOpen);
      await app.waitIn("the keyboard in the question", `!!${active}.closest("[role=dialog]")`);
      run.check(await tabTo(app, "Remove session"), "Tab reaches Remove session", await app.evaluate(describeActive));
      await app.keys([Key.Enter]);
      await run.waitFor("one session left", () => sessionRecords(fixture).length === 1);
      await app.waitIn("the question to close", `!${dialogOpen}`);
      await app.waitIn("the keyboard in the list", inRegion("sessions"));
      run.check(!(await app.evaluate(inTerminal)), "after the removal the keyboard is in the list, not in a terminal",
        await app.evaluate(describeActive));

      run.step = "one more Enter";
      const before = agents.input();
      await app.keys([Key.Enter]);
      // A marker typed into the remaining agent's terminal is the next byte
      // it reads, unless the Enter reached it first.
      for (let i = 0; i < 6 && !(await app.evaluate(inTerminal)); i++) await app.keys([F6]);
      run.check(await app.evaluate(inTerminal), "F6 reaches the remaining agent's terminal", await app.evaluate(describeActive));
      await app.keys(["z"]);
      await run.waitFor("the marker to reach the agent", () => agents.input().length > before.length);
      const read = agents.input().slice(before.length);
      run.check(read === "7a", "the remaining agent read no byte of the Enter after the removal", read);
    } finally {
      await close();
    }
  },

  "ended-sessions": async () => {
    const { fixture, app, close } = await openWithSessionsIn("ended-sessions", (fixture) => {
      const repo = fixture.path("work/repo");
      return [repo, repo, repo];
    });
    try {
      run.step = "End, by keys";
      await app.keys([Key.Shift, F6]);
      await app.waitIn("the keyboard in the session's head", inRegion("session"));
      run.check(await tabTo(app, "End"), "the head's End has the keyboard", await app.evaluate(describeActive));
      const ended = await app.evaluate(`document.querySelector("[data-session][aria-current=true]").dataset.session`);
      await app.keys([Key.Enter]);
      // A working session asks first.
      await app.waitIn("the question or the end", `${dialogOpen} || byText("Ended") !== undefined`);
      if (await app.evaluate(dialogOpen)) {
        await app.waitIn("the keyboard in the question", `!!${active}.closest("[role=dialog]")`);
        run.check(await tabTo(app, "End session"), "Tab reaches End session", await app.evaluate(describeActive));
        await app.keys([Key.Enter]);
        await app.waitIn("the question to close", `!${dialogOpen}`);
      }
      await app.waitIn("the session to end", `document.querySelector('[data-region="session"] [role=status]')?.textContent.includes("Ended")`);
      await app.waitIn("the keyboard in the list", inRegion("sessions"));
      run.check(await app.evaluate(`${active}.dataset.session === ${JSON.stringify(ended)}`),
        "after End the keyboard is on the session's row", await app.evaluate(describeActive));
      await enters(app, 3);
      run.check(sessionRecords(fixture).length === 3, "three more Enters after End remove nothing",
        JSON.stringify(sessionRecords(fixture).map((record) => record.id)));

      run.step = "Remove of the ended session, by keys";
      await app.keys([F6]);
      await app.waitIn("the keyboard in the session's head", inRegion("session"));
      run.check(await tabTo(app, "Remove "), "Tab reaches the ended session's Remove", await app.evaluate(describeActive));
      await app.keys([Key.Enter]);
      await run.waitFor("two sessions left", () => sessionRecords(fixture).length === 2);
      await app.waitIn("the keyboard in the list", inRegion("sessions"));
      run.check(!(await app.evaluate(inRegion("session"))), "after the removal the keyboard is not on the next session's head",
        await app.evaluate(describeActive));
      await enters(app, 3);
      run.check(sessionRecords(fixture).length === 2, "three more Enters after the removal remove nothing more",
        JSON.stringify(sessionRecords(fixture).map((record) => record.id)));
    } finally {
      await close();
    }
  },

  "validate-in-sheet": async () => {
    const fixture = fixtureHome(identifier, "velorin-e2e-validate-in-sheet-");
    const SETTINGS_ID = "global:claude|hostSetting|.claude/settings.json";
    fixture.loginShell([]);
    fixture.writeSettings({ setupDone: true, language: "en" });
    fixture.write(".claude/settings.json", '{\n  "model": "opus"\n}\n');
    runVelorinCmd(velorinCmd, fixture, "harness_create", { path: fixture.path("velorin") });
    const validations = () => {
      const file = join(fixture.configFolder, "validations.json");
      return existsSync(file) ? readFileSync(file, "utf8") : "";
    };
    const app = await openApp(run, { program, fixture, outputDir, name: "validate-in-sheet" });
    try {
      await app.call("scan");
      await app.clickText("Review", "nav button");
      const row = `document.querySelector(${JSON.stringify(`[data-finding=${JSON.stringify(SETTINGS_ID)}]`)})`;
      await app.waitIn("the settings finding", row);
      const sheet = 'document.querySelector("[data-region=sheet]")';

      run.step = "Validate in the sheet, by keys";
      await app.evaluate(`(${row}.querySelectorAll("button")[0].focus(), true)`);
      await app.keys([Key.Enter]);
      await app.waitIn("the sheet with the keyboard", `!!${sheet}?.contains(${active})`);
      run.check(await tabTo(app, "Validate", 30), "Tab reaches the sheet's Validate", await app.evaluate(describeActive));
      await app.keys([Key.Enter]);
      await app.waitIn("the Validate dialog", '!!document.querySelector("[role=dialog]:not([data-region])")');
      await app.waitIn("the keyboard in the dialog", `!!${active}.closest("[role=dialog]:not([data-region])")`);
      run.check(await tabTo(app, "Validate"), "Tab reaches the dialog's Validate", await app.evaluate(describeActive));
      await app.keys([Key.Enter]);
      await app.waitIn("the dialog to close", '!document.querySelector("[role=dialog]:not([data-region])")');
      await run.waitFor("the approval saved", () => validations().includes(SETTINGS_ID));
      await app.waitText("Validated");
      await app.waitIn("the Unvalidate in the sheet", `[...${sheet}.querySelectorAll("button")].some((b) => b.textContent.trim() === "Unvalidate")`);
      await app.waitIn("the keyboard settled", `${active} !== document.body`);
      const place = await app.evaluate(describeActive);
      run.check(await app.evaluate(`${active} === ${sheet}`), "after Validate the keyboard is on the sheet itself, not on Unvalidate", place);

      run.step = "a second Enter";
      await app.keys([Key.Enter]);
      await app.waitIn("the sheet at rest", `!${sheet}.querySelector(".animate-spin")`);
      await app.call("get_settings");
      run.check(validations().includes(SETTINGS_ID) && !(await app.evaluate('!!byText("Approval removed")')),
        "a second Enter leaves the finding validated");

      run.step = "Unvalidate hands the keyboard to Validate, clear of the toast";
      run.check(await tabTo(app, "Unvalidate", 30), "Tab reaches the sheet's Unvalidate", await app.evaluate(describeActive));
      await app.keys([Key.Enter]);
      await run.waitFor("the approval taken back", () => !validations().includes(SETTINGS_ID));
      await app.waitText("Approval removed");
      await app.waitIn("the keyboard on Validate", `${active}.textContent.trim() === "Validate"`);
      const clear = await app.evaluate(`(() => {
        const box = ${active}.getBoundingClientRect();
        const toasts = [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.getBoundingClientRect());
        return { toasts: toasts.length, covered: toasts.some((t) => t.left < box.right && t.right > box.left && t.top < box.bottom && t.bottom > box.top) };
      })()`);
      run.check(clear.toasts > 0 && !clear.covered, "the Validate with the keyboard is clear of the toast", JSON.stringify(clear));
    } finally {
      await app.screenshot(join(outputDir, "validate-in-sheet.png")).catch(() => {});
      await app.close();
      fixture.remove();
    }
  },

  "long-project-name": async () => {
    const fixture = fixtureHome(identifier, "velorin-e2e-long-project-name-");
    recordingClaude(fixture, fakeAgent);
    fixture.writeSettings({ velorinCode: false, setupDone: true, roots: [], language: "es" });
    const name = `${"a-very-long-project-name-".repeat(3)}${"x".repeat(8)}`;
    run.check(name.length === 83, "the project's name is 83 characters", String(name.length));
    const folder = project(fixture, name);
    const reply = (output) => JSON.parse(output.split("\n").find((line) => line.startsWith("ok ")).slice(3));
    const space = reply(runVelorinCmd(velorinCmd, fixture, "spaces_add", { path: folder }));
    runVelorinCmd(velorinCmd, fixture, "sessions_create", { spaceId: space.id, agent: "claude", cwd: folder });
    const app = await openApp(run, { program, fixture, outputDir, name: "long-project-name" });
    try {
      await app.clickText("Sesiones", "nav button");
      const head = 'document.querySelector("[data-region=session]")';
      await app.waitIn("the session's head", `${head}?.querySelector("[data-path]")`);
      const measure = `(() => {
        const head = ${head};
        const folder = head.querySelector("[data-path]");
        const line = folder.parentElement;
        const texts = [...line.children].filter((e) => e.tagName === "SPAN" && e.getAttribute("aria-hidden") !== "true");
        const branch = texts[texts.indexOf(folder) - 1];
        const box = (e) => { const b = e.getBoundingClientRect(); return { left: Math.round(b.left), right: Math.round(b.right), width: Math.round(b.width) }; };
        const sideways = [];
        for (let e = head; e !== null; e = e.parentElement) {
          const style = getComputedStyle(e);
          if (e.scrollWidth > e.clientWidth + 1 && !/(hidden|clip)/.test(style.overflowX)) sideways.push(e.tagName + "." + String(e.className).slice(0, 30) + " " + e.scrollWidth + "/" + e.clientWidth);
        }
        return { window: innerWidth, folder: box(folder), folderText: folder.textContent, branch: box(branch), branchText: branch.textContent,
          branchWhole: branch.scrollWidth <= branch.clientWidth, sideways,
          page: document.documentElement.scrollWidth };
      })()`;
      for (const [width, height] of [[900, 600], [1152, 720]]) {
        run.step = `the session's head at ${width}×${height}`;
        await app.resize(width, height);
        await app.waitIn("the head laid out with the branch", `${head}.querySelector("[data-path]").textContent !== "" && ${measure}.branchText === "main"`);
        const seen = await app.evaluate(measure);
        const within = (box) => box.width >= 24 && box.left >= 0 && box.right <= seen.window;
        run.check(within(seen.folder) && seen.folderText.endsWith("x".repeat(8)),
          `at ${width}×${height} the folder shows inside the window`, JSON.stringify(seen));
        run.check(within(seen.branch) && seen.branchText === "main" && seen.branchWhole,
          `at ${width}×${height} the branch shows whole inside the window`, JSON.stringify(seen));
        run.check(seen.sideways.length === 0 && seen.page <= seen.window, `at ${width}×${height} nothing scrolls sideways`,
          JSON.stringify(seen));
      }
    } finally {
      await app.screenshot(join(outputDir, "long-project-name.png")).catch(() => {});
      await app.close();
      fixture.remove();
    }
  },
};

// Opens the program on the Sessions page with a running session in each of
// the folders `folders(fixture)` names (checkouts of the fixture home, the
// first of them work/repo; a folder named again gets one more session), the
// last one selected with the keyboard in its terminal.
async function openWithSessionsIn(name, folders) {
  const fixture = fixtureHome(identifier, `velorin-e2e-${name}-`);
  const agents = recordingClaude(fixture, fakeAgent);
  sessionsHome(fixture);
  const projects = folders(fixture);
  const app = await openApp(run, { program, fixture, outputDir, name });
  const close = async () => {
    await app.close();
    fixture.remove();
  };
  try {
    await addFirstProject(app, projects[0]);
    for (const folder of [...new Set(projects)].slice(1)) {
      await app.clickCss('button[aria-label="Add project"]');
      await app.type(await app.waitCss("#add-project-path"), folder);
      await app.clickCss('[role="dialog"] button[type="submit"]');
      await app.waitIn("the dialog to close", '!document.querySelector("#add-project-path")');
    }
    for (let i = 0; i < projects.length; i++) {
      await openNewSession(app, projects[i].split("/").at(-1));
      await app.clickText("Start session", "button");
      await run.waitFor(`agent ${i + 1}`, () => agents.runs().length === i + 1);
    }
    await app.waitIn("every agent's READY", terminalsReady(projects.length));
    await app.waitIn("the keyboard in the last session's terminal", inTerminal);
  } catch (error) {
    await close();
    throw error;
  }
  return { fixture, agents, app, close };
}

await run.main(() => runCase(cases, caseName));
