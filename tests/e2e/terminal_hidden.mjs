#!/usr/bin/env node
// A session's terminal while the window is closed to the tray, end to end:
// a claude that writes two floods of numbered lines, each when the check
// tells it to (a file appears), and notes when each begins and ends.
//
// 1. The first flood runs with the window shown; its lines are drawn.
// 2. The window is closed (hidden, the page hidden with it) and the second
//    flood runs: the agent gets through all of it while the window stays
//    hidden. A hidden page runs its timers rarely (about a dozen a second
//    here, once a second on other machines); so that the outcome cannot
//    depend on how rarely, the check holds every timer of the hidden page
//    until it shows again.
// 3. A second start of the program shows the window again: the emulator's
//    lines are consecutive up to the last one, and the marker follows it.
// The agent's rate in both floods is printed.
//
// A tray host runs on the bus throughout: without one, closing the window
// would quit.
//
// node terminal_hidden.mjs PROGRAM IDENTIFIER OUTPUT_DIR TRAY_HOST
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, fixtureHome, openApp, startTrayHost, WAIT_MS } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, FLOOD_LINE_BYTES, floodSample, floodText, openNewSession, scriptedClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, trayHost] =
  scriptArgs("terminal_hidden.mjs PROGRAM IDENTIFIER OUTPUT_DIR TRAY_HOST");
mkdirSync(outputDir, { recursive: true });

const run = checkRun(300000);
const fixture = fixtureHome(identifier, "velorin-e2e-hidden-");

// --- the floods ------------------------------------------------------------------

// Numbered lines, one row of the emulator each; the second flood goes on
// counting where the first stopped.
const BYTES = 20e6;
const LINES = Math.ceil(BYTES / FLOOD_LINE_BYTES);
const MARKER = `HIDDEN-FLOOD-END ${2 * LINES}`;
for (const round of [1, 2]) {
  writeFileSync(fixture.path(`flood-${round}.txt`), floodText((round - 1) * LINES + 1, round * LINES));
}

const agentPid = fixture.path("agent-pid");
const stamp = (name) => fixture.path(`stamp-${name}`);
const go = (round) => fixture.path(`go-${round}`);
// The agent: answers the version probe; otherwise, for each round, waits for
// its go file, notes the time, writes the flood, notes the time again; then
// the marker, and it waits for input so the session stays open.
scriptedClaude(fixture, [
  `echo $$ > '${agentPid}'`,
  "echo READY",
  "for round in 1 2; do",
  `  while [ ! -e '${fixture.path("go-")}'$round ]; do /bin/sleep 0.05; done`,
  `  /bin/date +%s%N > '${fixture.path("stamp-start-")}'$round`,
  `  /bin/cat '${fixture.path("flood-")}'$round.txt`,
  `  /bin/date +%s%N > '${fixture.path("stamp-end-")}'$round`,
  "done",
  `echo '${MARKER}'`,
  "exec /bin/cat > /dev/null",
]);
const repo = sessionsHome(fixture);

// The agent's rate over one flood, in MB/s.
const rate = (round) => {
  const ns = Number(BigInt(readFileSync(stamp(`end-${round}`), "utf8").trim()) -
    BigInt(readFileSync(stamp(`start-${round}`), "utf8").trim()));
  return BYTES / 1e6 / (ns / 1e9);
};

// In the page: the emulator's numbered lines, whether they follow each
// other, and the first other line after the last of them.
const SAMPLE = floodSample("{ visibility: document.visibilityState }");

// A second start of the program hands over to the running one, which shows
// its window, and exits.
function secondStart() {
  const child = spawn(program, [], { env: fixture.env, stdio: "ignore" });
  const forget = run.onTimeout(() => child.kill("SIGKILL"));
  return new Promise((resolve) => child.on("exit", (code) => (forget(), resolve(code))));
}

// --- the page ------------------------------------------------------------------

await run.main(async () => {
  const tray = await startTrayHost(run, trayHost, fixture.env);
  const app = await openApp(run, { program, fixture, outputDir, name: "terminal-hidden" });
  try {
    await addFirstProject(app, repo);
    await openNewSession(app);
    await app.clickText("Start session", "button");
    await app.waitIn("the agent's output", 'document.querySelector("[data-terminal] .xterm-rows")?.textContent.includes("READY")');

    // 1. Shown.
    writeFileSync(go(1), "");
    const first = await app.waitIn("the first flood drawn", `(() => { const s = ${SAMPLE}; return s?.last === ${LINES} && s; })()`, 120000);
    run.check(first.gap === null && first.visibility === "visible",
      "the first flood, with the window shown, arrives in order", JSON.stringify(first));

    // 2. Hidden, its timers held.
    await app.evaluate(`(() => {
      const original = window.setTimeout;
      const held = [];
      window.setTimeout = (callback, delay, ...args) =>
        document.visibilityState === "hidden"
          ? (held.push(() => callback(...args)), 0)
          : original(callback, delay, ...args);
      document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "visible") for (const run of held.splice(0)) original(run, 0);
      });
      return true;
    })()`);
    const closed = await app.script('call("window:close").then(done);');
    run.check(closed.ok === true, "the window closes to the tray", JSON.stringify(closed));
    await app.waitIn("the page to be hidden", 'document.visibilityState === "hidden"');
    writeFileSync(go(2), "");
    const through = await run.waitFor("the agent to write the second flood",
      () => existsSync(stamp("end-2")), 150000).catch(() => false);
    const stillHidden = await app.evaluate("document.visibilityState");
    run.check(through && stillHidden === "hidden",
      "the agent writes all of the second flood while the window stays hidden", `page ${stillHidden}`);

    // 3. Shown again: every line in order, then the marker.
    const code = await secondStart();
    run.check(code === 0, "a second start shows the window and exits with 0", String(code));
    await app.waitIn("the page to be shown", 'document.visibilityState === "visible"');
    const end = await app.waitIn("the marker", `(() => { const s = ${SAMPLE}; return s?.after === ${JSON.stringify(MARKER)} && s; })()`,
      WAIT_MS).catch(() => app.evaluate(SAMPLE));
    run.check(end && end.gap === null && end.last === 2 * LINES && end.after === MARKER && end.count > 1000,
      "shown again, the lines follow each other up to the last one, then the marker", JSON.stringify(end));
    await app.screenshot(join(outputDir, "terminal-hidden.png"));
    if (through) {
      const shown = rate(1);
      const hidden = rate(2);
      console.log(`note: ${BYTES / 1e6} MB flood, the agent's rate: shown ${shown.toFixed(2)} MB/s, hidden ${hidden.toFixed(2)} MB/s, hidden/shown ${(hidden / shown).toFixed(2)}`);
    }
  } finally {
    await app.close();
    tray.stop();
    const pid = existsSync(agentPid) ? Number(readFileSync(agentPid, "utf8").trim()) : 0;
    if (pid > 0 && alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
});
