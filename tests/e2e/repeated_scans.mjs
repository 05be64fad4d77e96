#!/usr/bin/env node
// Scans again and again through the page's bridge, in a fixture home with
// the harness code on and 150 projects under the root, each with a
// CLAUDE.md, an AGENTS.md and a project skill: every scan answers the page
// with the Snapshot and delivers it again as "scan-finished". The program
// must stay alive throughout, and after a warm-up its anonymous memory may
// not grow by a Snapshot a scan (as it did when every delivery was kept). Run under window-session.sh.
//
// node repeated_scans.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD
//
// VELORIN_E2E_SCANS sets the number of scans (default 50) for longer runs.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, velorinCmd] = scriptArgs("repeated_scans.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD");

const PROJECTS = 150;
const SCANS = Number(process.env.VELORIN_E2E_SCANS ?? 50);
const WARM_UP = Math.max(3, Math.min(10, Math.floor(SCANS / 2)));
// What the memory may grow by after the warm-up, in Snapshots per scan: a
// delivery or a reply kept adds a whole Snapshot at each scan, while the
// collectors' slack was seen at under half of one.
const ALLOWED_GROWTH_PER_SCAN = 0.75;

// A scan of this home takes seconds in a sanitizer build, several times
// that on a busy machine.
const run = checkRun(SCANS * 15000);
const fixture = fixtureHome(identifier, "velorin-e2e-scans-");
const home = fixture.home;
// A sanitizer build holds freed memory back in a quarantine of 256 MB by
// default, which would fill during the run and hide the growth measured; a
// small one is full by the end of the warm-up.
fixture.env.ASAN_OPTIONS = "detect_leaks=0:quarantine_size_mb=16";

function prepare() {
  fixture.loginShell([]);
  fixture.writeSettings({ setupDone: true, roots: [join(home, "code")] });
  fixture.write(".claude/CLAUDE.md", "# Global\n");
  fixture.write(".codex/config.toml", "");
  runVelorinCmd(velorinCmd, fixture, "harness_create", { path: join(home, "velorin") });
  for (let i = 0; i < PROJECTS; i++) {
    const name = `project-${String(i).padStart(3, "0")}`;
    fixture.write(`code/${name}/CLAUDE.md`, `# ${name}\n\nBuild with make, test with make test.\n`);
    fixture.write(`code/${name}/AGENTS.md`, `# ${name}\n\nKeep commits small.\n`);
    fixture.write(
      `code/${name}/.claude/skills/${name}-release/SKILL.md`,
      `---\nname: ${name}-release\ndescription: Releases ${name}.\n---\n\nTag, build, publish.\n`,
    );
  }
}

// The program's anonymous memory in bytes.
function anonymousBytes(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = Number(/^Anonymous:\s+(\d+) kB/m.exec(rollup)?.[1]);
  if (!Number.isFinite(kb)) throw new Error(`no anonymous memory in /proc/${pid}/smaps_rollup`);
  return kb * 1024;
}

await run.main(async () => {
  prepare();
  const app = await openApp(run, { program, fixture, outputDir, name: "repeated-scans" });
  try {
    // The Projects page takes every delivered scan (it draws the rows in
    // view and counts all of them).
    await app.clickText("Projects", "nav button");
    const delivered = () => app.evaluate("window.__scansDelivered ?? 0");
    await app.script(`
      window.__scansDelivered = 0;
      call("event:listen", { event: "scan-finished" }).then(() => {
        window.addEventListener("velorin:message", (event) => {
          const message = readMessage(event.detail);
          if (message.kind === "event" && message.name === "scan-finished") window.__scansDelivered++;
        });
        done(null);
      });`);

    // Memory moves up and down as the collectors run, so each end of the
    // measure is the least of three readings.
    const samples = [];
    let snapshotBytes = 0;
    for (let scan = 1; scan <= SCANS; scan++) {
      run.step = `scan ${scan} of ${SCANS}`;
      const reply = await app.script('call("scan").then((r) => done(r.ok ? { bytes: r.value.length } : { error: r.error }));');
      if (reply.error) throw new Error(`scan ${scan}: ${reply.error}`);
      snapshotBytes = Math.max(snapshotBytes, reply.bytes);
      if (!alive(app.pid)) throw new Error(`the program ended during scan ${scan}`);
      samples.push(anonymousBytes(app.pid));
    }
    await app.waitIn("every scan's delivery", `(window.__scansDelivered ?? 0) >= ${SCANS}`);
    const projects = await app.evaluate(
      "Number(document.querySelector('table[aria-rowcount]')?.getAttribute('aria-rowcount')) - 1",
    );
    run.check(projects === PROJECTS, `the Projects page lists the ${PROJECTS} projects`, `${projects}`);
    run.check(alive(app.pid), `the program is alive after ${SCANS} scans`);
    run.check((await delivered()) >= SCANS, "every scan was delivered to the page");
    const baseline = Math.min(...samples.slice(WARM_UP - 3, WARM_UP));
    const growth = Math.min(...samples.slice(-3)) - baseline;
    const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
    const measured = SCANS - WARM_UP;
    run.check(
      snapshotBytes > 100000 && growth < ALLOWED_GROWTH_PER_SCAN * measured * snapshotBytes,
      `after ${measured} more scans the anonymous memory grew by less than ${ALLOWED_GROWTH_PER_SCAN} Snapshot a scan`,
      `grew by ${mb(growth)} from ${mb(baseline)}; a Snapshot is ${mb(snapshotBytes)}`,
    );
    console.log(`note: anonymous memory grew by ${mb(growth)} from ${mb(baseline)}; a Snapshot is ${mb(snapshotBytes)}`);
  } finally {
    await app.close();
    fixture.remove();
  }
});
