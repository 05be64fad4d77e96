#!/usr/bin/env node
// What the Sessions page costs while nothing happens: the desktop program
// in a home whose sessions.json holds many sessions (10,000 by default,
// VELORIN_IDLE_SESSIONS=N for another count) in 100 linked folders, the
// Sessions page open and left alone. After the page has listed them and a
// pause, the CPU time of the program and of WebKit's web process (which
// holds the page) is read from /proc over a stretch of 30 s (VELORIN_IDLE_SECONDS)
// and printed as a share of one core.
//
// node sessions_idle.mjs PROGRAM IDENTIFIER OUTPUT_DIR
import { mkdirSync, readFileSync } from "node:fs";
import { checkRun, commandOf, descendantsOf, fixtureHome, openApp, sleep, statFields } from "../tests/e2e/lib/app.mjs";
import { scriptArgs } from "../tests/e2e/lib/fixtures.mjs";

const [program, identifier, outputDir] = scriptArgs("sessions_idle.mjs PROGRAM IDENTIFIER OUTPUT_DIR");
mkdirSync(outputDir, { recursive: true });
const SESSIONS = Number(process.env.VELORIN_IDLE_SESSIONS ?? 10000);
const SECONDS = Number(process.env.VELORIN_IDLE_SECONDS ?? 30);
const SPACES = 100;

const run = checkRun(600000);
const fixture = fixtureHome(identifier, "velorin-bench-idle-");
fixture.writeSettings({ velorinCode: false, setupDone: true, roots: [], language: "en" });

// The sessions database as the program writes it: never-started sessions
// with a title, spread over the folders.
const spaces = {};
for (let i = 1; i <= SPACES; i++) {
  const id = `space-${i}`;
  spaces[id] = { id, name: `project-${i}`, path: fixture.path(`work/project-${i}`) };
}
const sessions = {};
for (let n = 0; n < SESSIONS; n++) {
  const id = `session-${SPACES + 1 + n}`;
  const space = `space-${1 + (n % SPACES)}`;
  sessions[id] = {
    id,
    spaceId: space,
    agent: "claude",
    cwd: spaces[space].path,
    sessionId: null,
    sessionFile: null,
    title: `Look into the failing build of the nightly job number ${n}`,
    updatedAt: null,
    createdAt: "2026-03-01T08:00:00.123+00:00",
    started: false,
    prompt: null,
  };
}
const database = { version: 1, nextId: SPACES + SESSIONS + 1, spaces, sessions };
const file = fixture.write(`.local/share/${identifier}/sessions/sessions.json`, JSON.stringify(database, null, 2));

// User and system time of a process in clock ticks (100 a second).
const ticks = (pid) => {
  const fields = statFields(pid);
  return fields.length > 12 ? Number(fields[11]) + Number(fields[12]) : 0;
};

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "sessions-idle", patienceMs: 120000 });
  try {
    await app.clickText("Sessions", "nav button");
    await run.waitFor("the sessions listed", () => app.evaluate('document.querySelectorAll("[data-space]").length > 0'), 120000);
    await sleep(10000);
    const web = descendantsOf(app.pid).find((pid) => commandOf(pid).endsWith("/WebKitWebProcess"));
    run.check(web !== undefined, "the web process is found");
    const before = { program: ticks(app.pid), web: ticks(web) };
    await sleep(SECONDS * 1000);
    const after = { program: ticks(app.pid), web: ticks(web) };
    const share = (key) => (((after[key] - before[key]) / 100 / SECONDS) * 100).toFixed(1);
    const size = (readFileSync(file).length / 1e6).toFixed(1);
    console.log(`${SESSIONS} sessions (${size} MB), Sessions page open, idle for ${SECONDS} s:`);
    console.log(`  program ${share("program")} % of a core, web process ${share("web")} % of a core`);
    run.check(true, "the figures were read");
  } finally {
    await app.close();
    fixture.remove();
  }
});
