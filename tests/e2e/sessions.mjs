#!/usr/bin/env node
// The Sessions page end to end, driven by WebKitWebDriver in a fixture home
// whose login shell finds a fake claude (tests/support/fake-agent) that
// prints its raw terminal input as hex:
//
// 1. A sub-folder of a git checkout, added twice, is listed once under the
//    checkout's name.
// 2. A session with a first prompt shows the agent's output, and the agent
//    was started with the prompt.
// 3. Typed "héllo" reaches the agent as its UTF-8 bytes; Shift+Enter and
//    Ctrl+C as the key encoder's sequences.
// 4. End leaves the session "Ended" with no agent process.
// 5. SIGTERM while a session runs opens the quit dialog; "Keep running"
//    keeps the program; asked again, "Quit and end sessions" ends the
//    program with 0 and no agent process left. (A hang-up, the end of the
//    user's session, asks nothing: session_end.mjs.)
//
// node sessions.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
// (OUTPUT_DIR receives a screenshot of the running session and the driver's output.)
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, commandOf, descendantsOf, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs("sessions.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT");
mkdirSync(outputDir, { recursive: true });

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-sessions-");

// --- the fixture ---------------------------------------------------------------

const agents = recordingClaude(fixture, fakeAgent);
const repo = sessionsHome(fixture, "sub/README.md");

// The program runs under a wrapper that records its exit status, since the
// driver, not this script, is its parent.
const exitFile = fixture.path("exit-status");
const wrapper = fixture.write(
  "run-velorin",
  `#!/bin/sh\n"${program}" "$@"\necho $? > "${exitFile}.part"\nmv "${exitFile}.part" "${exitFile}"\n`,
  0o755,
);

// --- the page ------------------------------------------------------------------

await run.main(async () => {
  const app = await openApp(run, { program: wrapper, fixture, outputDir, name: "sessions" });
  let appPid;
  try {
    appPid = await run.waitFor("the program's process", () =>
      descendantsOf(process.pid).find((pid) => commandOf(pid) === program),
    );
    const stopProgram = run.onTimeout(() => alive(appPid) && process.kill(appPid, "SIGKILL"));

    // 1. Added twice, listed once under the checkout's name.
    await addFirstProject(app, join(repo, "sub"), 2);
    const spaces = await app.evaluate(
      '[...document.querySelectorAll("[data-space]")].map((e) => e.querySelector("button span.truncate")?.textContent)',
    );
    run.check(JSON.stringify(spaces) === '["repo"]', "a sub-folder of a checkout added twice is listed once as repo",
      JSON.stringify(spaces));

    // 2. A session with a first prompt.
    await openNewSession(app);
    await app.waitCss("#new-session-agent");
    await app.type(await app.waitCss("#new-session-prompt"), "hello prompt");
    await app.clickText("Start session", "button");
    await app.waitIn("the agent's output", 'document.querySelector("[data-terminal] .xterm-rows")?.textContent.includes("READY")');
    await app.screenshot(join(outputDir, "sessions.png"));
    const first = agents.runs()[0] ?? [];
    run.check(first.at(-1) === "hello prompt" && first.at(-2) === "--" && first[2] === repo,
      "the agent started in the checkout with the first prompt", JSON.stringify(first));

    // 3. Keys reach the agent as bytes.
    await app.waitIn("the terminal's focus", 'document.activeElement?.classList.contains("xterm-helper-textarea")');
    const textarea = await app.waitCss("[data-terminal] .xterm-helper-textarea");
    await app.type(textarea, "héllo");
    await run.waitFor("héllo as UTF-8", () => agents.input().includes("68c3a96c6c6f")).catch(() => null);
    run.check(agents.input().includes("68c3a96c6c6f"), "typed héllo arrives as its UTF-8 bytes", agents.input());
    const before = agents.input().length;
    await app.keys([Key.Shift, Key.Enter]);
    await app.keys([Key.Control, "c"]);
    const expected = "1b5b31333b32751b5b39393b3575";
    await run.waitFor("Shift+Enter and Ctrl+C", () => agents.input().slice(before) === expected).catch(() => null);
    run.check(agents.input().slice(before) === expected, "Shift+Enter and Ctrl+C arrive as ESC [13;2u and ESC [99;5u",
      agents.input().slice(before));

    // 4. End.
    await app.clickText("End", "button");
    await app.clickText("End session", "button");
    await app.waitIn("the session to end", 'document.querySelector("section [role=status]")?.textContent.includes("Ended")');
    await run.waitFor("the agent to end", () => !agents.pids().some(alive)).catch(() => null);
    run.check(!agents.pids().some(alive), "End leaves no agent process");

    // 5. The quit confirmation.
    await openNewSession(app);
    await app.clickText("Start session", "button");
    await run.waitFor("the second agent", () => agents.runs().length === 2 && alive(agents.pids()[1]));
    await app.waitIn("the second session to run",
      'document.querySelector("section [role=status]")?.textContent.includes("Running")');

    process.kill(appPid, "SIGTERM");
    await app.waitText("Quit Velorin and end its sessions?");
    await app.clickText("Keep running", "button");
    await app.waitIn("the quit dialog to close", '!document.querySelector("[role=dialog]")');
    run.check(alive(appPid) && alive(agents.pids()[1]), "Keep running keeps the program and its session");

    process.kill(appPid, "SIGTERM");
    await app.waitText("Quit and end sessions", "button");
    await app.clickText("Quit and end sessions", "button").catch(() => {});
    await run.waitFor("the program to exit", () => existsSync(exitFile) && !alive(appPid));
    const status = readFileSync(exitFile, "utf8").trim();
    run.check(status === "0", "Quit and end sessions ends the program with 0", status);
    run.check(!agents.pids().some(alive), "no agent process is left");
    stopProgram();
  } finally {
    if (appPid && alive(appPid)) process.kill(appPid, "SIGKILL");
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
});
