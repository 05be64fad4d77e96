#!/usr/bin/env node
// The end of the user's session while an agent session runs, driven by
// WebKitWebDriver in fixture homes whose login shell finds a fake claude
// (tests/support/fake-agent). Nobody is left to answer a quit dialog, so
// none may hold the end:
//
// 1. A hang-up (a logout, the terminal the program was started from
//    closed) ends the program with 0 and leaves no agent.
// 2. The session bus going away (this check's own bus, which
//    dbus-run-session started) does the same.
//
// Each time the session's record stays in sessions.json: a session's record
// never vanishes with its program (the final save's content is the unit
// tests' to check).
//
// 3. A hang-up while another process holds sessions.json's lock and does
//    not let go (a stopped velorin-cmd): meanwhile a change the page asks
//    for waits for that lock only so long, the page keeps answering, and
//    the hang-up still ends the program, leaving no agent.
//
// node session_end.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT CASE
// (OUTPUT_DIR receives the driver's output; CASE is hang-up,
// session-bus-gone or hang-up-beside-a-held-lock.)
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, childrenOf, commandOf, descendantsOf, fixtureHome, openApp, sleep, statFields } from "./lib/app.mjs";
import { runCase, scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, fakeAgent, caseName] = scriptArgs(
  "session_end.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT CASE",
);
mkdirSync(outputDir, { recursive: true });

const run = checkRun();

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

// How long the page may take to answer while another process holds the
// sessions lock.
const ANSWER_MS = 10000;

// Holds sessions.json's lock from another process until it is killed.
function holdSessionsLock(fixture) {
  const file = join(fixture.dataFolder, "sessions/sessions.json.lock");
  const holder = spawn("flock", ["--exclusive", file, "sleep", "600"], { stdio: "ignore" });
  return { holder, file };
}

// Starts the program in a fresh home with one session running, then ends
// the user's session by `endSession(programPid)` and checks what is left.
// `beforeEnd(app, fixture)`, when given, runs once the session runs; what it
// returns is ended after the check.
async function endWithSessionRunning(name, endSession, { beforeEnd, savedAsStarted = true } = {}) {
  const fixture = fixtureHome(identifier, `velorin-e2e-${name}-`);
  const agents = recordingClaude(fixture, fakeAgent);
  const repo = sessionsHome(fixture);
  // The driver, not this script, is the program's parent: a wrapper records
  // its exit status.
  const exitFile = fixture.path("exit-status");
  const wrapper = fixture.write("run-velorin", `#!/bin/sh\n"${program}" "$@"\necho $? > "${exitFile}"\n`, 0o755);
  const app = await openApp(run, { program: wrapper, fixture, outputDir, name });
  let appPid;
  let held;
  try {
    appPid = await run.waitFor("the program's process", () =>
      descendantsOf(process.pid).find((pid) => commandOf(pid) === program),
    );
    await addFirstProject(app, repo);
    await openNewSession(app);
    await app.clickText("Start session", "button");
    await run.waitFor("the agent", () => agents.runs().length === 1 && alive(agents.pids()[0]));
    await app.waitIn("the session to run", 'document.querySelector("section [role=status]")?.textContent.includes("Running")');

    if (beforeEnd) held = await beforeEnd(app, fixture);
    run.step = `ending the user's session: ${name}`;
    endSession(appPid);
    const ended = await run
      .waitFor("the program to end", () => existsSync(exitFile) && !alive(appPid))
      .catch(() => false);
    run.check(ended, `${name}: the program ends by itself`);
    const status = existsSync(exitFile) ? readFileSync(exitFile, "utf8").trim() : "none";
    // Beside a held lock the final save may fail, which the exit status tells.
    run.check(savedAsStarted ? status === "0" : status === "0" || status === "1",
      `${name}: its exit status is 0${savedAsStarted ? "" : " or 1"}`, status);
    const agentGone = await run.waitFor("the agent to end", () => !agents.pids().some(alive)).catch(() => false);
    run.check(agentGone, `${name}: no agent process is left`);
    const sessions = JSON.parse(readFileSync(join(fixture.dataFolder, "sessions/sessions.json"), "utf8"));
    const records = Object.values(sessions.sessions ?? {});
    run.check(records.length === 1 && records[0].started === true,
      `${name}: the session's record stays, so the next start shows it ended`, JSON.stringify(sessions));
  } finally {
    held?.holder.kill("SIGKILL");
    if (appPid && alive(appPid)) process.kill(appPid, "SIGKILL");
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
}

const cases = {
  "hang-up": () => endWithSessionRunning("hang-up", (pid) => process.kill(pid, "SIGHUP")),
  "session-bus-gone": async () => {
    const bus = sessionBusDaemon();
    if (!run.check(bus !== undefined, "the check's session bus is found")) return;
    await endWithSessionRunning("session-bus-gone", () => process.kill(bus, "SIGKILL"));
  },
  "hang-up-beside-a-held-lock": () =>
    endWithSessionRunning("hang-up-beside-a-held-lock", (pid) => process.kill(pid, "SIGHUP"), {
      savedAsStarted: false,
      beforeEnd: async (app, fixture) => {
        const held = holdSessionsLock(fixture);
        await run.waitFor("the other process to hold the lock", () =>
          readFileSync("/proc/locks", "utf8").includes(`:${statSync(held.file).ino} `));
        // A change that must wait for the lock, and the page's answers meanwhile.
        const change = app.call("sessions_create", { spaceId: "space-1", agent: "claude", cwd: fixture.path("work/repo") })
          .then(() => "saved", (error) => String(error));
        const within = (promise) => Promise.race([promise, sleep(ANSWER_MS).then(() => "no answer")]);
        // An answer, whatever it says (the list may tell of the failed save).
        const answered = (cmd) => within(app.call(cmd).then(() => "answered", () => "answered"));
        const snapshot = await answered("get_snapshot");
        run.check(snapshot === "answered", "beside the held lock the page answers within 10 s", snapshot);
        const sessions = await answered("sessions_snapshot");
        run.check(sessions === "answered", "beside the held lock the sessions list answers within 10 s", sessions);
        const changed = await within(change);
        run.check(changed.includes("another process has held"),
          "a change beside the held lock says it could not be saved", changed);
        return held;
      },
    }),
};

await run.main(() => runCase(cases, caseName));
