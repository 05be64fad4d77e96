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
import { existsSync, mkdirSync, readFileSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { commitFolder, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("dialog_typing.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");
mkdirSync(outputDir, { recursive: true });

const run = checkRun(300000);
const fixture = fixtureHome(identifier, "velorin-e2e-typing-");

const bin = fixture.path("bin");
mkdirSync(bin, { recursive: true });
symlinkSync(fakeAgent, join(bin, "claude"));
fixture.loginShell([bin, fixture.systemBin]);
const record = fixture.path("agent-record");
fixture.env.VELORIN_FAKE_RECORD = record;
fixture.env.VELORIN_FAKE_SCENARIO = fixture.write(
  "scenario",
  ["when claude --version", "stdout 2.1.3 (Claude Code)\\n", "when claude --session-id ...", "stdout READY\\r\\n", "hex-input"]
    .join("\n") + "\n",
);
fixture.writeSettings({ velorinCode: false, setupDone: true, roots: [], language: "en" });

const repo = fixture.path("work/repo");
fixture.write("work/repo/README.md", "hello\n");
commitFolder(fixture, repo);

const recordLines = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
const agentRuns = () =>
  recordLines()
    .map((line) => line.split("\t"))
    .filter((fields) => fields[0] === "run" && fields[4] === "--session-id");
const agentInput = () =>
  recordLines()
    .map((line) => line.split("\t"))
    .filter((fields) => fields[0] === "input")
    .map((fields) => fields[2])
    .join("");
const agentPids = () => agentRuns().map((fields) => Number(fields[1]));

const SESSIONS = 4;
const prompt = (n) => `task ${n} 100 w${"z".repeat(n)}`;

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "dialog-typing" });
  try {
    await app.clickText("Sessions", "nav button");
    await app.waitText("No projects yet");
    await app.clickCss('button[aria-label="Add project"]');
    await app.type(await app.waitCss("#add-project-path"), repo);
    await app.clickCss('[role="dialog"] button[type="submit"]');
    await app.waitIn("the dialog to close", '!document.querySelector("#add-project-path")');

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

    const newSession = 'button[aria-label="New session in repo"]';
    for (let n = 1; n <= SESSIONS; n++) {
      run.step = `typing the prompt of session ${n}`;
      await app.waitIn("the New session button", `!document.querySelector(${JSON.stringify(newSession)})?.disabled`);
      await app.clickCss(newSession);
      await app.waitIn("the checkouts", 'document.querySelector("#new-session-checkout")?.value');
      await app.click(await app.waitCss("#new-session-prompt"));
      // Key by key into whatever has the focus, as a keyboard types.
      for (const key of prompt(n)) await app.keys([key]);
      const typed = await app.evaluate('document.querySelector("#new-session-prompt")?.value');
      run.check(typed === prompt(n), `the prompt of session ${n} is typed into the dialog`, JSON.stringify(typed));
      await app.clickText("Start session", "button");
      await app.waitIn("the dialog to close", '!document.querySelector("#new-session-prompt")');
    }

    await run.waitFor("every agent", () => agentRuns().length === SESSIONS && agentPids().every(alive));
    await app.waitIn("the last terminal's focus", 'document.activeElement?.classList.contains("xterm-helper-textarea")');
    const prompts = agentRuns().map((fields) => fields.at(-1));
    run.check(JSON.stringify(prompts) === JSON.stringify(Array.from({ length: SESSIONS }, (_, i) => prompt(i + 1))),
      "each agent started with its own prompt, whole", JSON.stringify(prompts));
    run.check(agentInput() === "", "no agent received a typed key as input", agentInput());
    const taken = await app.evaluate("window.__taken");
    run.check(taken.length === 0, "no terminal took the focus while a dialog was open", JSON.stringify(taken));
    await app.screenshot(join(outputDir, "dialog-typing.png"));
  } finally {
    await app.close();
    for (const pid of agentPids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
});
