#!/usr/bin/env node
// Typing into the New session dialog while other sessions connect, end to
// end, with a fake claude (tests/support/fake-agent) that records its
// terminal input as hex.
//
// Several sessions are started one after the other, as fast as a user
// clicks: each time the dialog opens again at once, while the session just
// started is still connecting, and its prompt is typed key by key into the
// focused field, as a keyboard does. Every prompt reaches its own agent as
// its first prompt, no agent receives a key of it as input, and no terminal
// takes the focus while the dialog is open.
//
// node dialog_typing.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("dialog_typing.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");
mkdirSync(outputDir, { recursive: true });

const run = checkRun(300000);
const fixture = fixtureHome(identifier, "velorin-e2e-typing-");

const agents = recordingClaude(fixture, fakeAgent);
const repo = sessionsHome(fixture);

const SESSIONS = 4;
const prompt = (n) => `task ${n} 100 w${"z".repeat(n)}`;

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "dialog-typing" });
  try {
    await addFirstProject(app, repo);

    // Every time a terminal takes the focus while a dialog is open.
    await app.evaluate(`(() => {
      window.__taken = [];
      document.addEventListener("focusin", (event) => {
        if (event.target.closest?.("[data-terminal]") && document.querySelector('[role="dialog"]')) {
          window.__taken.push(event.target.closest("[data-terminal]").dataset.terminal);
        }
      }, true);
      return true;
    })()`);

    for (let n = 1; n <= SESSIONS; n++) {
      run.step = `typing the prompt of session ${n}`;
      await openNewSession(app);
      await app.click(await app.waitCss("#new-session-prompt"));
      // Key by key into whatever has the focus, as a keyboard types.
      for (const key of prompt(n)) await app.keys([key]);
      const typed = await app.evaluate('document.querySelector("#new-session-prompt")?.value');
      run.check(typed === prompt(n), `the prompt of session ${n} is typed into the dialog`, JSON.stringify(typed));
      await app.clickText("Start session", "button");
      await app.waitIn("the dialog to close", '!document.querySelector("#new-session-prompt")');
    }

    await run.waitFor("every agent", () => agents.runs().length === SESSIONS && agents.pids().every(alive));
    await app.waitIn("the last terminal's focus", 'document.activeElement?.classList.contains("xterm-helper-textarea")');
    const prompts = agents.runs().map((fields) => fields.at(-1));
    run.check(JSON.stringify(prompts) === JSON.stringify(Array.from({ length: SESSIONS }, (_, i) => prompt(i + 1))),
      "each agent started with its own prompt, whole", JSON.stringify(prompts));
    run.check(agents.input() === "", "no agent received a typed key as input", agents.input());
    const taken = await app.evaluate("window.__taken");
    run.check(taken.length === 0, "no terminal took the focus while a dialog was open", JSON.stringify(taken));
    await app.screenshot(join(outputDir, "dialog-typing.png"));
  } finally {
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
});
