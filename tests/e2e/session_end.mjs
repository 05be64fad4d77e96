#!/usr/bin/env node
// The end of the user's session while an agent session runs, driven by
// WebKitWebDriver in fixture homes whose login shell finds a fake claude
// (tests/support/fake-agent). Nobody is left to answer a quit dialog, so
// none may hold the end:
//
// 1. A hang-up (a logout, the terminal the program was started from
//    closed) ends the program with 0 and leaves no agent.
// 2. The session bus going away (this check's own bus, which
//    window-session.sh started) does the same.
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
// 4. Four sessions run while another process holds sessions.json's lock
//    and the page's changes wait for it; two terminations ask the quit
//    question, and the page still answers a script at once. Then a
//    hang-up (or the user's "Quit and end sessions") ends the program
//    within 20 s: no wait for the lock holds the end, the program does not
//    crash, and no agent is left. The case runs its round three times.
// 5. The page loads again while a session runs (as when its web process
//    ended) and shows Overview: a termination still asks the quit question
//    there.
//
// node session_end.mjs PROGRAM IDENTIFIER OUTPUT_DIR FAKE_AGENT CASE
// (OUTPUT_DIR receives the driver's output; CASE is hang-up,
// session-bus-gone, hang-up-beside-a-held-lock, quit-beside-a-held-lock,
// confirmed-quit-beside-a-held-lock or quit-question-after-a-reload.)
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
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

// The session bus of this check: the dbus-daemon that window-session.sh, an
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

// Holds sessions.json's lock from another process until it is killed. The
// holder is the sleep itself (flock does not fork), so killing it leaves
// nothing behind.
function holdSessionsLock(fixture) {
  const file = join(fixture.dataFolder, "sessions/sessions.json.lock");
  const holder = spawn("flock", ["--exclusive", "--no-fork", file, "sleep", "600"], { stdio: "ignore" });
  return { holder, file };
}

// Starts the program in a fresh home with one session running, then ends
// the user's session by `endSession(programPid)` and checks what is left.
// `beforeEnd(app, fixture)`, when given, runs once the session runs; what it
// returns is ended after the check.
async function endWithSessionRunning(name, endSession, { beforeEnd, savedAsStarted = true } = {}) {
  const { fixture, agents, app, appPid, exitFile, close } = await openWithSessions(name, 1);
  let held;
  try {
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
    await close();
  }
}

// How long the end may take once it is decided, whatever waits for a lock.
const END_MS = 20000;
// How long a script round trip may take while the quit waits beside a
// held lock: the window's thread waits on nothing another process holds.
const ROUND_TRIP_MS = 3000;
const QUIT_TITLE = "Quit Velorin and end its sessions?";

// Starts the program in a fresh home with `count` sessions running; gives
// what the cases need to end it.
async function openWithSessions(name, count) {
  const fixture = fixtureHome(identifier, `velorin-e2e-${name}-`);
  const agents = recordingClaude(fixture, fakeAgent);
  const repo = sessionsHome(fixture);
  const exitFile = fixture.path("exit-status");
  const wrapper = fixture.write("run-velorin", `#!/bin/sh\n"${program}" "$@"\necho $? > "${exitFile}.part"\nmv "${exitFile}.part" "${exitFile}"\n`, 0o755);
  // The driver, not this script, is the program's parent: a wrapper records
  // its exit status, written aside and moved in place, so that a file that
  // is there holds the whole status.
  const app = await openApp(run, { program: wrapper, fixture, outputDir, name });
  let appPid;
  const close = async () => {
    if (appPid && alive(appPid)) process.kill(appPid, "SIGKILL");
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  };
  try {
    appPid = await run.waitFor("the program's process", () =>
      descendantsOf(process.pid).find((pid) => commandOf(pid) === program),
    );
    await addFirstProject(app, repo);
    for (let i = 1; i <= count; i++) {
      await openNewSession(app);
      await app.clickText("Start session", "button");
      await run.waitFor(`agent ${i}`, () => agents.runs().length === i && alive(agents.pids()[i - 1]));
    }
  } catch (error) {
    await close();
    throw error;
  }
  return { fixture, agents, app, appPid, exitFile, repo, close };
}

// The names of a process's threads.
function threadNames(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).map((task) => {
      try {
        return readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim();
      } catch {
        return "";
      }
    });
  } catch {
    return [];
  }
}

// Whether the page answers a script within `ms`.
async function answersWithin(app, ms) {
  const answer = await Promise.race([app.evaluate("1").then(() => "answered", () => "failed"), sleep(ms).then(() => "late")]);
  return answer;
}

async function quitBesideAHeldLock(name, confirm) {
  for (let round = 1; round <= 3; round++) {
    const label = `${name} (round ${round})`;
    run.step = label;
    const opened = await openWithSessions(`${name}-${round}`, 4);
    const { fixture, agents, app, appPid, exitFile } = opened;
    const held = holdSessionsLock(fixture);
    try {
      await run.waitFor("the other process to hold the lock", () =>
        readFileSync("/proc/locks", "utf8").includes(`:${statSync(held.file).ino} `));
      // Changes the page asked for, waiting for the lock.
      for (let i = 0; i < 3; i++) {
        void app.call("sessions_create", { spaceId: "space-1", agent: "claude", cwd: opened.repo }).catch(() => {});
      }
      // Once a change waits for the lock holding the sessions store (a
      // sessions list asked for meanwhile does not come within a second),
      // the first request asks, off the window's thread, whether sessions
      // are active, behind it; a second request comes while it waits.
      await run.waitFor("a change to wait holding the sessions store", async () =>
        (await Promise.race([
          app.call("sessions_snapshot").then(() => "answered", () => "answered"),
          sleep(1000).then(() => "waiting"),
        ])) === "waiting");
      process.kill(appPid, "SIGTERM");
      const asking = `byText(${JSON.stringify(QUIT_TITLE)}, "h2")`;
      await run.waitFor("the quit request's thread, or its question", async () =>
        threadNames(appPid).some((name) => name.startsWith("velorin-quit-a")) ||
        (await app.evaluate(asking).catch(() => false)));
      process.kill(appPid, "SIGTERM");
      const answer = await answersWithin(app, ROUND_TRIP_MS);
      run.check(answer === "answered", `${label}: after a second quit request the page answers within 3 s`, answer);
      await app.waitText(QUIT_TITLE, "h2");
      const start = Date.now();
      if (confirm) {
        await app.clickText("Quit and end sessions", "button");
      } else {
        process.kill(appPid, "SIGHUP");
      }
      const ended = await run
        .waitFor("the program to end", () => existsSync(exitFile) && !alive(appPid), END_MS)
        .catch(() => false);
      run.check(ended, `${label}: the program ends within 20 s`, `${Date.now() - start} ms`);
      const status = existsSync(exitFile) ? readFileSync(exitFile, "utf8").trim() : "none";
      // 0, or 1 when what could not be saved was told; never a signal's.
      run.check(status === "0" || status === "1", `${label}: it ends by itself, with 0 or 1`, status);
      const agentGone = await run.waitFor("the agents to end", () => !agents.pids().some(alive)).catch(() => false);
      run.check(agentGone, `${label}: no agent process is left`);
    } finally {
      held.holder.kill("SIGKILL");
      await opened.close();
    }
  }
}

const cases = {
  "quit-beside-a-held-lock": () => quitBesideAHeldLock("quit-beside-a-held-lock", false),
  "confirmed-quit-beside-a-held-lock": () => quitBesideAHeldLock("confirmed-quit-beside-a-held-lock", true),
  "quit-question-after-a-reload": async () => {
    const opened = await openWithSessions("quit-question-after-a-reload", 1);
    const { app, appPid } = opened;
    try {
      await app.clickText("Overview", "nav button");
      // The document is loaded again, as the shell does when the page's web
      // process ended: it starts on Overview, and nothing of it has shown
      // the Sessions page.
      await app.evaluate("(window.__beforeTheReload = true, setTimeout(() => location.reload(), 0), true)");
      await run.waitFor("the page to load again", () =>
        app.evaluate('document.querySelector("nav button") !== null && !window.__beforeTheReload').catch(() => false));
      process.kill(appPid, "SIGTERM");
      const asked = await app.waitText(QUIT_TITLE, "h2").then(() => true, () => false);
      run.check(asked, "after the reload a termination asks the quit question on Overview");
      await app.clickText("Keep running", "button");
      run.check(alive(appPid), "kept running, the program goes on");
    } finally {
      await opened.close();
    }
  },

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
