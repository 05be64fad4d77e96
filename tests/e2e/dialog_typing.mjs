#!/usr/bin/env node
// Typing into the New session dialog while other sessions connect, end to
// end, with a fake claude (tests/support/fake-agent) that records its
// terminal input as hex, and a fake codex beside it.
//
// With two agents installed, a sentence typed at once after clicking "+"
// lands in the prompt whole, with the first agent still chosen; letters
// typed at the agent select go to the prompt too.
//
// Several sessions are started one after the other, as fast as a user
// clicks: each time the dialog opens again at once, while the session just
// started is still connecting, and its prompt is typed key by key into the
// focused field, as a keyboard does. Every prompt reaches its own agent as
// its first prompt, no agent receives a key of it as input, and no terminal
// takes the focus while the dialog is open.
//
// Closing a dialog gives the keyboard back: Escape on New session to the
// terminal that had it (typed keys reach the agent), "Keep running" in the
// quit dialog over New session to the prompt.
//
// node dialog_typing.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, newSessionButton, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("dialog_typing.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");
mkdirSync(outputDir, { recursive: true });

const run = checkRun(300000);
const fixture = fixtureHome(identifier, "velorin-e2e-typing-");

const agents = recordingClaude(fixture, fakeAgent, { codex: true });
const repo = sessionsHome(fixture);

const SESSIONS = 4;
const prompt = (n) => `task ${n} 100 w${"z".repeat(n)}`;

const promptValue = 'document.querySelector("#new-session-prompt")?.value';
const agentValue = 'document.querySelector("#new-session-agent")?.value';
const focusedId = "document.activeElement?.id";
const terminalFocused = 'document.activeElement?.classList.contains("xterm-helper-textarea")';
// Key by key into whatever has the focus, as a keyboard types.
const typeKeys = async (app, text) => {
  for (const key of text) await app.keys([key]);
};
const closeNewSession = async (app) => {
  await app.keys([Key.Escape]);
  await app.waitIn("the dialog to close", '!document.querySelector("#new-session-prompt")');
};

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

    run.step = "waiting for both agents";
    await openNewSession(app);
    await app.waitIn("both agents in the dialog", 'document.querySelector("#new-session-agent")?.options.length === 2');
    await closeNewSession(app);

    run.step = "typing at once after clicking +";
    const sentence = "codex, fix the build";
    const plus = await app.waitCss(newSessionButton());
    await app.click(plus);
    await typeKeys(app, sentence);
    const atOnce = await app.evaluate(`({ prompt: ${promptValue}, agent: ${agentValue}, focused: ${focusedId},
      agents: [...document.querySelector("#new-session-agent").options].map((o) => o.value) })`);
    run.check(JSON.stringify(atOnce.agents) === '["claude","codex"]', "the dialog offers claude, then codex", JSON.stringify(atOnce));
    run.check(atOnce.prompt === sentence && atOnce.agent === "claude" && atOnce.focused === "new-session-prompt",
      "a sentence typed at once after + is the prompt, whole, and the first agent stays chosen", JSON.stringify(atOnce));
    await app.evaluate('document.querySelector("#new-session-agent").focus() ?? true');
    await typeKeys(app, "co");
    const atAgent = await app.evaluate(`({ prompt: ${promptValue}, agent: ${agentValue}, focused: ${focusedId} })`);
    run.check(atAgent.prompt === `${sentence}co` && atAgent.agent === "claude" && atAgent.focused === "new-session-prompt",
      "letters typed at the agent select go to the prompt and never choose an agent", JSON.stringify(atAgent));
    await closeNewSession(app);

    for (let n = 1; n <= SESSIONS; n++) {
      run.step = `typing the prompt of session ${n}`;
      await openNewSession(app);
      await app.click(await app.waitCss("#new-session-prompt"));
      await typeKeys(app, prompt(n));
      const typed = await app.evaluate(promptValue);
      run.check(typed === prompt(n), `the prompt of session ${n} is typed into the dialog`, JSON.stringify(typed));
      await app.clickText("Start session", "button");
      await app.waitIn("the dialog to close", '!document.querySelector("#new-session-prompt")');
    }

    await run.waitFor("every agent", () => agents.runs().length === SESSIONS && agents.pids().every(alive));
    await app.waitIn("the last terminal's focus", terminalFocused);
    const prompts = agents.runs().map((fields) => fields.at(-1));
    run.check(JSON.stringify(prompts) === JSON.stringify(Array.from({ length: SESSIONS }, (_, i) => prompt(i + 1))),
      "each agent started with its own prompt, whole", JSON.stringify(prompts));
    run.check(agents.input() === "", "no agent received a typed key as input", agents.input());
    const taken = await app.evaluate("window.__taken");
    run.check(taken.length === 0, "no terminal took the focus while a dialog was open", JSON.stringify(taken));

    run.step = "Escape on New session over the terminal";
    await openNewSession(app);
    run.check((await app.evaluate(focusedId)) === "new-session-prompt", "New session takes the keyboard from the terminal");
    await closeNewSession(app);
    await app.waitIn("the terminal's focus after Escape", terminalFocused);
    await typeKeys(app, "ok");
    // "o" and "k" as the agent reads them from its terminal.
    await run.waitFor("the typed keys at the agent", () => agents.input().includes("6f6b"));
    run.check(true, "after Escape on New session, typed keys reach the terminal's agent");

    run.step = "Keep running in the quit dialog over New session";
    await openNewSession(app);
    await typeKeys(app, "x");
    process.kill(app.pid, "SIGTERM");
    await app.waitText("Quit Velorin and end its sessions?");
    await app.clickText("Keep running", "button");
    await app.waitIn("the quit dialog to close", '!byText("Quit Velorin and end its sessions?")');
    await app.waitIn("the prompt's focus after Keep running", `${focusedId} === "new-session-prompt"`);
    await typeKeys(app, "y");
    const kept = await app.evaluate(promptValue);
    run.check(kept === "xy", "after Keep running, typed keys reach the New session prompt underneath", JSON.stringify(kept));
    await closeNewSession(app);
    await app.waitIn("the terminal's focus after closing New session", terminalFocused);
    run.check(true, "closing New session then gives the keyboard back to the terminal");
    await app.screenshot(join(outputDir, "dialog-typing.png"));
  } finally {
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
});
