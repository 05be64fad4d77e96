#!/usr/bin/env node
// What a session's terminal costs the web process: sessions opened one
// after another in the optimised window, each running a claude that writes
// more lines than a terminal keeps (its scrollback), then waits. After each
// session has drawn its last line, the web process's anonymous memory is
// read; the growth per session is what one full terminal holds. The
// sessions are then ended and deleted, and the memory read once more.
//
// node terminal_memory.mjs PROGRAM IDENTIFIER OUTPUT_DIR
//
// VELORIN_TERMINALS sets the number of sessions (default 4).
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { checkRun, commandOf, descendantsOf, fixtureHome, openApp, sleep } from "../tests/e2e/lib/app.mjs";
import { scriptArgs } from "../tests/e2e/lib/fixtures.mjs";
import { addFirstProject, floodText, fullTerminals, openNewSession, scriptedClaude, sessionsHome } from "../tests/e2e/lib/sessions.mjs";

const [program, identifier, outputDir] = scriptArgs("terminal_memory.mjs PROGRAM IDENTIFIER OUTPUT_DIR");
mkdirSync(outputDir, { recursive: true });

const TERMINALS = Number(process.env.VELORIN_TERMINALS ?? 4);
// More lines than the terminal keeps, so each ends with a full scrollback.
const LINES = 6000;
const MARKER = "TERMINAL-FULL";

const run = checkRun(TERMINALS * 120000 + 180000);
const fixture = fixtureHome(identifier, "velorin-terminal-memory-");
const flood = fixture.path("flood.txt");
writeFileSync(flood, floodText(1, LINES));
scriptedClaude(fixture, [`/bin/cat '${flood}'`, `echo '${MARKER}'`, "exec /bin/cat > /dev/null"]);
const repo = sessionsHome(fixture);

const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1]);
const anonymousMiB = (pid) => field(readFileSync(`/proc/${pid}/status`, "utf8"), "RssAnon") / 1024;

// The least of readings taken over three seconds: the page's collector
// frees a flood's garbage when it likes.
async function settled(pid) {
  let least = Infinity;
  for (let i = 0; i < 6; i++) {
    least = Math.min(least, anonymousMiB(pid));
    await sleep(500);
  }
  return least;
}

const FULL_TERMINALS = fullTerminals(MARKER);

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "terminal-memory" });
  try {
    const web = descendantsOf(app.pid).find((pid) => commandOf(pid).endsWith("/WebKitWebProcess"));
    if (!run.check(web !== undefined, "the program's web process is found among its children")) return;
    await addFirstProject(app, repo);
    const before = await settled(web);
    console.log(`no session: web process ${before.toFixed(1)} MiB anonymous`);
    let previous = before;
    const growth = [];
    for (let k = 1; k <= TERMINALS; k++) {
      run.step = `session ${k}`;
      await openNewSession(app);
      await app.clickText("Start session", "button");
      const state = await app.waitIn(`session ${k}'s last line`, `(${FULL_TERMINALS}).full >= ${k} && ${FULL_TERMINALS}`, 120000);
      const now = await settled(web);
      growth.push(now - previous);
      console.log(
        `${k} full terminal${k === 1 ? "" : "s"} (${state.kept.join(", ")} lines kept): ` +
          `web process ${now.toFixed(1)} MiB anonymous, +${(now - previous).toFixed(1)} MiB`,
      );
      previous = now;
    }
    const sorted = [...growth].sort((a, b) => a - b);
    console.log(
      `note: a full terminal adds ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} MiB (median; ` +
        `${sorted[0].toFixed(1)}-${sorted[sorted.length - 1].toFixed(1)}) to the web process, ` +
        `${TERMINALS} of them ${(previous - before).toFixed(1)} MiB`,
    );
    run.check(true, `${TERMINALS} sessions drew their last lines`);
  } finally {
    await app.close();
    fixture.remove();
  }
});
