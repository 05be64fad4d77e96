#!/usr/bin/env node
// The end of the user's session while an agent session runs, driven by
// WebKitWebDriver in fixture homes whose login shell finds a fake claude
// (tests/support/fake-agent). Nobody is left to answer a quit dialog, so
// none may hold the end:
//
// 1. A hang-up (a logout, the terminal the program was started from
//    closed) ends the program with 0 and leaves no agent.
// 2. The session bus going away (this check's own bus, which
//    dbus-run-session started) does the same within 20 seconds.
//
// Each time the session's record stays saved as started, so that the next
// start shows it ended.
//
// node session_end.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT
// (OUTPUT_DIR receives the driver's output.)
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, childrenOf, commandOf, descendantsOf, fixtureHome, openApp, statFields } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent] = scriptArgs(
  "session_end.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT",
);
mkdirSync(outputDir, { recursive: true });

const run = checkRun();

// How long the program may take to end once the session ended.
const END_MS = 20000;

const parentOf = (pid) => Number(statFields(pid)[1] ?? 0);

// The session bus of this check: the dbus-daemon that dbus-run-session, an
// ancestor of this script, started beside it.
function sessionBusDaemon() {
  for (let pid = process.ppid; pid > 1; pid = parentOf(pid)) {
    const daemon = childrenOf(pid).find((child) => commandOf(child).endsWith("dbus-daemon"));
    if (daemon) return daemon;
  }
  return undefined;
}

// Starts the program in a fresh home with one session running, then ends
// the user's session by `endSession(programPid)` and checks what is left.
async function endWithSessionRunning(name, endSession) {
  const fixture = fixtureHome(identifier, `velorin-e2e-${name}-`);
  const agents = recordingClaude(fixture, fakeAgent);
  const repo = sessionsHome(fixture);
  // The driver, not this script, is the program's parent: a wrapper records
  // its exit status.
  const exitFile = fixture.path("exit-status");
  const wrapper = fixture.write("run-velorin", `#!/bin/sh\n"${program}" "$@"\necho $? > "${exitFile}"\n`, 0o755);
  const app = await openApp(run, { program: wrapper, fixture, outputDir, name });
  let appPid;
  try {
    appPid = await run.waitFor("the program's process", () =>
      descendantsOf(process.pid).find((pid) => commandOf(pid) === program),
    );
    await addFirstProject(app, repo);
    await openNewSession(app);
    await app.clickText("Start session", "button");
    await run.waitFor("the agent", () => agents.runs().length === 1 && alive(agents.pids()[0]));
    await app.waitIn("the session to run", 'document.querySelector("section [role=status]")?.textContent.includes("Running")');

    run.step = `ending the user's session: ${name}`;
    endSession(appPid);
    const ended = await run
      .waitFor("the program to end", () => existsSync(exitFile) && !alive(appPid), END_MS)
      .catch(() => false);
    run.check(ended, `${name}: the program ends within ${END_MS / 1000} s`);
    const status = existsSync(exitFile) ? readFileSync(exitFile, "utf8").trim() : "none";
    run.check(status === "0", `${name}: its exit status is 0`, status);
    const agentGone = await run.waitFor("the agent to end", () => !agents.pids().some(alive), END_MS).catch(() => false);
    run.check(agentGone, `${name}: no agent process is left`);
    const sessions = JSON.parse(readFileSync(join(fixture.dataFolder, "sessions/sessions.json"), "utf8"));
    const records = Object.values(sessions.sessions ?? {});
    run.check(records.length === 1 && records[0].started === true,
      `${name}: the session's record is saved as started, so it shows ended`, JSON.stringify(sessions));
  } finally {
    if (appPid && alive(appPid)) process.kill(appPid, "SIGKILL");
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
}

await run.main(async () => {
  await endWithSessionRunning("hang-up", (pid) => process.kill(pid, "SIGHUP"));
  const bus = sessionBusDaemon();
  if (!run.check(bus !== undefined, "the check's session bus is found")) return;
  await endWithSessionRunning("session-bus-gone", () => process.kill(bus, "SIGKILL"));
});
