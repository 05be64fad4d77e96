#!/usr/bin/env node
// The refresh soak: the desktop program, built optimised, refreshed again
// and again through the sidebar's Refresh as a user would (a scan, the quota
// reading and the tools' check at once), with a day's mixed use around it:
// a page switch after each refresh, a project's sheet opened and closed
// every third round, a finding validated every fifth, a project added
// through Add project every seventh, and the language switched to Spanish
// and back a few times, in a home like
// a heavy user's: a ~/.claude.json of about 22 MB naming 2,200 projects,
// 152 git repositories under ~/code, and a fake claude and codex that
// answer the version, sign-in and quota questions. The tools' latest
// versions come from a registry on loopback.
//
// The program's resident memory, anonymous memory and threads are read
// after each round, and beside them the memory of WebKit's web process,
// which holds the page (and of its network process), and the page's script
// heap as the engine's collector reports it; the figures after every tenth
// round are printed. Before the rounds every page is visited
// once, and after them once more, with what the web process and the page's
// document hold after each visit; the page switches are timed in the page.
// The check fails when, after the warm-up, the program's or the web
// process's memory grew by more than a small bound, when the web process
// ends above its ceiling, or when the program holds more threads than after
// the warm-up once its work has ended. Run it through bench/refresh-soak.sh,
// which builds the programs and starts a virtual display and a session bus.
//
// node refresh_soak.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD FAKE_AGENT
//
// VELORIN_SOAK_ROUNDS sets the number of rounds (default 110);
// VELORIN_SOAK_TERMINALS the number of claude sessions started before the
// rounds (default none), each filling its terminal's scrollback and then
// staying open through them. To find which use makes the web process grow,
// VELORIN_SOAK_MIX names the parts a round does (default all of them:
// refresh,switch,sheet,validate,add,language); without "switch" every round
// ends on VELORIN_SOAK_PAGE (default Overview). VELORIN_SOAK_HOME=light
// generates a home where a round takes a second or two: 20 repositories
// and a ~/.claude.json of 3 MB.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { alive, checkRun, commandOf, descendantsOf, fixtureHome, Key, openApp, sleep, statFields } from "../tests/e2e/lib/app.mjs";
import { codexAppServer, runVelorinCmd, scriptArgs, signedInClaude } from "../tests/e2e/lib/fixtures.mjs";
import { fullTerminals, openNewSession } from "../tests/e2e/lib/sessions.mjs";

const [program, identifier, outputDir, velorinCmd, fakeAgent] = scriptArgs(
  "refresh_soak.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD FAKE_AGENT",
);
mkdirSync(outputDir, { recursive: true });

const ROUNDS = Number(process.env.VELORIN_SOAK_ROUNDS ?? 110);
const MIX_PARTS = ["refresh", "switch", "sheet", "validate", "add", "language"];
const MIX = new Set((process.env.VELORIN_SOAK_MIX ?? MIX_PARTS.join(",")).split(",").filter(Boolean));
const unknownPart = [...MIX].find((part) => !MIX_PARTS.includes(part));
if (unknownPart !== undefined) throw new Error(`VELORIN_SOAK_MIX: no part "${unknownPart}" (parts: ${MIX_PARTS.join(", ")})`);
const LIGHT_HOME = process.env.VELORIN_SOAK_HOME === "light";
const WARM_UP = 10;
// The rounds of the full mix: every round refreshes and switches the page.
const SHEET_EVERY = 3;
const VALIDATE_EVERY = 5;
const ADD_PROJECT_EVERY = 7;
// The rounds that switch the language to Spanish and back: four, spread.
const LANGUAGE_ROUNDS = new Set([1, 2, 3, 4].map((n) => Math.round((n * ROUNDS) / 5)));
// The web process's figures are also given as the least per block of rounds.
const BLOCK = 50;
const TERMINALS = Number(process.env.VELORIN_SOAK_TERMINALS ?? 0);
// More lines than a terminal keeps, then the line that says it is full.
const TERMINAL_LINES = 6000;
const TERMINAL_FULL = "TERMINAL-FULL";
const REPOSITORIES = LIGHT_HOME ? 20 : 152;
const CLAUDE_PROJECTS = LIGHT_HOME ? 300 : 2200;
const CLAUDE_JSON_MB = LIGHT_HOME ? 3 : 21.8;
// What the resident memory may grow by from the warm-up to the end. The
// program gave back none of a refresh's memory when this check was written:
// about 5.5 MB a refresh, 550 MB over a hundred. What is left is the page's
// caches and the allocator's slack, a few MB that come and go.
const ALLOWED_GROWTH_MB = 32;
// The same for the web process's anonymous memory (its script heap, the
// document, its caches). Its collector runs when it likes, so a reading
// can hold a few refreshes' garbage: the bound is wider, and still far below
// the hundreds of MB a page that kept each refresh's Snapshot would grow by.
const ALLOWED_WEB_GROWTH_MB = 64;
// What the web process may hold at the end with every page visited: the
// page draws a screenful of rows, whatever the home's size; each open
// terminal adds its full scrollback (bench/terminal-memory.sh measures it).
const TERMINAL_MB = 16;
const WEB_CEILING_MB = 300 + TERMINAL_MB * TERMINALS;
// Every page of the sidebar, in its order.
const PAGES = ["Overview", "Sessions", "Agents", "Harness", "Projects", "Foreign", "Review", "Settings"];
const SWITCHING = MIX.has("switch");
// Without page switches, every round ends on this page.
const STAY_ON = process.env.VELORIN_SOAK_PAGE ?? "Overview";
if (!PAGES.includes(STAY_ON)) throw new Error(`VELORIN_SOAK_PAGE: no page "${STAY_ON}" (pages: ${PAGES.join(", ")})`);

// A refresh of this home takes a few seconds; a loaded machine may need
// several times that.
const run = checkRun(ROUNDS * 60000 + 300000);
const fixture = fixtureHome(identifier, "velorin-soak-");
const home = fixture.home;
// No git configuration of this machine's user reaches the fixture's git.
const gitEnv = { ...fixture.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" };

function git(folder, ...args) {
  execFileSync("git", ["-C", folder, "-c", "user.name=Soak", "-c", "user.email=soak@example.invalid", ...args], {
    env: gitEnv,
    stdio: "ignore",
  });
}

function makeRepositories() {
  const repositories = [];
  for (let i = 0; i < REPOSITORIES; i++) {
    const name = `project-${String(i).padStart(3, "0")}`;
    const folder = join(home, "code", name);
    fixture.write(`code/${name}/CLAUDE.md`, `# ${name}\n\nBuild with make, test with make test.\n`);
    fixture.write(`code/${name}/AGENTS.md`, `# ${name}\n\n${"Keep commits small.\n".repeat(30)}`);
    fixture.write(
      `code/${name}/.claude/skills/${name}-release/SKILL.md`,
      `---\nname: ${name}-release\ndescription: Releases ${name}.\n---\n\nTag, build, publish.\n`,
    );
    fixture.write(`code/${name}/.mcp.json`, JSON.stringify({ mcpServers: { docs: { command: "npx", args: ["docs-mcp"] } } }));
    for (let m = 0; m < 5; m++) fixture.write(`code/${name}/src/mod${m}.ts`, "export const x = 1;\n".repeat(30));
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", "first");
    if (i % 7 === 0) fixture.write(`code/${name}/src/dirty.ts`, "changed\n");
    repositories.push(folder);
  }
  return repositories;
}

// ~/.claude.json as Claude Code keeps it for someone who used it in many
// folders: each project with its prompt history.
function writeClaudeJson(repositories) {
  const perProject = Math.floor((CLAUDE_JSON_MB * 1048576) / CLAUDE_PROJECTS);
  const prompt = "fix the failing test in the parser and run the suite again ";
  const entry = {
    allowedTools: [],
    history: Array.from({ length: Math.max(1, Math.floor(perProject / (prompt.length + 40))) }, () => ({
      display: prompt,
      pastedContents: {},
    })),
    mcpServers: {},
    hasTrustDialogAccepted: true,
  };
  const projects = {};
  for (let i = 0; i < CLAUDE_PROJECTS; i++) {
    const key = i < repositories.length ? repositories[i] : join(home, "old", `gone-${i}`);
    projects[key] = entry;
  }
  fixture.write(
    ".claude.json",
    JSON.stringify({
      numStartups: 412,
      oauthAccount: { emailAddress: "ana@example.com", organizationType: "claude_max" },
      projects,
      mcpServers: { github: { command: "npx", args: ["-y", "github-mcp"] } },
    }),
  );
}

// The fake agent as claude and codex in a folder only the login shell
// names, with their answers.
function fakeTools() {
  const tools = join(home, ".fixture/tools");
  mkdirSync(tools, { recursive: true });
  for (const name of ["claude", "codex"]) copyFileSync(fakeAgent, join(tools, name));
  execFileSync("chmod", ["755", join(tools, "claude"), join(tools, "codex")]);
  fixture.loginShell([tools, fixture.systemBin]);
  const now = Math.floor(Date.now() / 1000);
  const usage = {
    type: "result",
    usage_report: {
      rate_limits: {
        limits: [
          { kind: "session", group: "five_hour", percent: 12, resets_at: new Date((now + 3600) * 1000).toISOString() },
          { kind: "weekly_all", group: "seven_day", percent: 40, resets_at: new Date((now + 3 * 86400) * 1000).toISOString() },
        ],
      },
    },
  };
  fixture.env.VELORIN_FAKE_SCENARIO = fixture.write(
    ".fixture/scenario",
    [
      ...signedInClaude,
      "when claude -p /usage ...",
      `stdout ${JSON.stringify(usage)}\\n`,
      // A session: a screenful of lines more than its scrollback, then it waits.
      "when claude --session-id ...",
      `stdout-repeat ${TERMINAL_LINES} ${"x".repeat(72)}\\n`,
      `stdout ${TERMINAL_FULL}\\n`,
      "wait-forever",
      "when codex --version",
      "stdout codex-cli 0.50.0\\n",
      "when codex login status",
      "stdout Logged in using ChatGPT\\n",
      ...codexAppServer(
        { usedPercent: 42, windowDurationMins: 300, resetsAt: now + 3600 },
        { usedPercent: 7.5, windowDurationMins: 10080, resetsAt: now + 86400 },
        { account: { type: "chatgpt", email: "ana@example.com", planType: "plus" } },
      ),
      "",
    ].join("\n"),
  );
}

// The npm registry's answer for both tools.
async function registry() {
  const server = createServer((request, response) => {
    const version = request.url.includes("claude-code") ? "2.1.4" : "0.51.0";
    response.writeHead(200, { "content-type": "application/json" });
    response.end(JSON.stringify({ name: request.url.slice(1), version }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  server.unref();
  fixture.env.VELORIN_NPM_REGISTRY = `http://127.0.0.1:${server.address().port}`;
  return server;
}

// The script engine reports each collection of its heap on the standard
// error: the web process's lines reach the driver's output.
function logCollections() {
  fixture.env.JSC_logGC = "1";
}

function prepare() {
  fixture.writeSettings({ setupDone: true, roots: [join(home, "code")] });
  fixture.write(".claude/CLAUDE.md", "# Global\n");
  fixture.write(".claude/settings.json", JSON.stringify({ model: "opus" }));
  fixture.write(".codex/config.toml", 'model = "o3"\n');
  runVelorinCmd(velorinCmd, fixture, "harness_create", { path: join(home, "velorin") });
  writeClaudeJson(makeRepositories());
  fakeTools();
  logCollections();
}

const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1]);

// The program's own figures: resident and anonymous memory in MiB, threads.
function reading(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  return {
    rss: field(status, "VmRSS") / 1024,
    anonymous: field(rollup, "Anonymous") / 1024,
    threads: field(status, "Threads"),
  };
}

// WebKit's helper of the program whose program file is named `name`
// (WebKitWebProcess, WebKitNetworkProcess), found among its descendants.
function helperOf(pid, name) {
  return descendantsOf(pid).find((child) => commandOf(child).endsWith(`/${name}`)) ?? null;
}

// A helper's resident and anonymous memory in MiB; zeros once it is gone.
function helperReading(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return { rss: field(status, "VmRSS") / 1024, anonymous: field(status, "RssAnon") / 1024 };
  } catch {
    return { rss: 0, anonymous: 0 };
  }
}

// The program's threads counted by name, most first: which kind stayed.
function threadNames(pid) {
  const counts = new Map();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim();
      counts.set(name, (counts.get(name) ?? 0) + 1);
    } catch {
      // The thread ended while it was read.
    }
  }
  return [...counts].sort((a, b) => b[1] - a[1]).map(([name, count]) => `${name} ${count}`).join(", ");
}

// The page's script heap, read from the collector's log: for every heap
// (one per script engine: the page's, and the program's own, which only
// converts the bridge's messages) its size after its last collection and
// after its last full one. The page's heap is the one that collected most.
function scriptHeapReader(output) {
  const heaps = new Map();
  let read = 0;
  const line = /\[GC<(0x[0-9a-f]+)>: (?:START \S+ \d+kb => (\w+)Collection|.*=> (\d+)kb, p=.*END\])/g;
  return () => {
    const text = output();
    line.lastIndex = read;
    for (let match; (match = line.exec(text)); ) {
      const heap = heaps.get(match[1]) ?? { kind: null, collections: 0, last: 0, lastFull: null };
      heaps.set(match[1], heap);
      if (match[2]) {
        heap.kind = match[2];
      } else {
        heap.collections++;
        heap.last = Number(match[3]) / 1024;
        if (heap.kind === "Full") heap.lastFull = heap.last;
      }
    }
    read = Math.max(read, text.lastIndexOf("\n") + 1);
    const page = [...heaps.values()].sort((a, b) => b.collections - a.collections)[0];
    return page ?? null;
  };
}

const mb = (value) => `${value.toFixed(1)} MiB`;
const describe = (r) => `resident ${mb(r.rss)}, anonymous ${mb(r.anonymous)}, ${r.threads} threads`;
const describeHelper = (r) => `resident ${mb(r.rss)}, anonymous ${mb(r.anonymous)}`;
const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Switches the page through the sidebar inside the page and leaves in
// window.__pageSwitch the milliseconds from the click until the new page's
// first frame after its title stood in the header (a page draws its title
// with its content). The script returns at once: a first visit of a heavy
// page can take longer than the driver waits for a script.
const START_SWITCH = `
  const label = arguments[0];
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  window.__pageSwitch = null;
  const start = performance.now();
  byText(label, "nav button").click();
  (async () => {
    while (document.querySelector("header h1")?.textContent.trim() !== label) await frame();
    await frame();
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.__pageSwitch = performance.now() - start;
  })();
  done(null);`;

// What the page's document holds: its elements, and the rows of the lists
// the pages draw (findings, projects, harness entries, tools, sessions).
const DOCUMENT_FIGURES = `({
  elements: document.getElementsByTagName("*").length,
  rows: document.querySelectorAll("[data-finding], [data-project], [data-entry], [data-tool], [data-space], [data-session]").length,
})`;

const refreshButton = `document.querySelector('button[aria-label="Refresh"]')`;
// The element of `expression` when what stands at its centre is the element
// itself or a part of it, so that a pointer's click lands on it.
const uncovered = (expression) => `((e) => {
  if (!e) return null;
  const box = e.getBoundingClientRect();
  const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return top && e.contains(top) ? e : null;
})(${expression})`;
const dialogOpen = "document.querySelector('[role=dialog]')";
const dialogButton = (text) =>
  `[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled)`;
// The first finding under To review that can be validated (its row does not
// say "Fix required").
const validatableRow = `[...document.querySelectorAll("[data-finding]")].find((row) => !row.textContent.includes("Fix required"))`;

await run.main(async () => {
  const server = await registry();
  let app;
  try {
    run.step = "generating the home";
    prepare();
    const opening = Date.now();
    app = await openApp(run, { program, fixture, outputDir, name: "refresh-soak", patienceMs: 300000 });
    const shellMs = Date.now() - opening;
    const web = helperOf(app.pid, "WebKitWebProcess");
    const network = helperOf(app.pid, "WebKitNetworkProcess");
    if (!run.check(web !== null, "the program's web process is found among its children")) return;
    const switchTo = async (page) => {
      await app.script(START_SWITCH, [page]);
      return app.waitIn(`the ${page} page`, "window.__pageSwitch", 300000);
    };
    const scriptHeap = scriptHeapReader(app.output);
    const describeHeap = () => {
      const heap = scriptHeap();
      if (heap === null) return "no collection of the script heap yet";
      return (
        `script heap ${mb(heap.last)} after its last collection` +
        (heap.lastFull === null ? "" : `, ${mb(heap.lastFull)} after its last full one`)
      );
    };
    const readings = () => ({
      ...reading(app.pid),
      web: helperReading(web),
      network: network === null ? null : helperReading(network),
    });
    const describeAll = (r) =>
      `program ${describe(r)}; web process ${describeHelper(r.web)}, ${describeHeap()}` +
      (r.network ? `; network process ${describeHelper(r.network)}` : "");
    console.log(`the shell drawn ${shellMs} ms after the driver was asked to start the program`);
    await app.waitIn("the first Snapshot", `!${refreshButton}?.disabled && ${refreshButton}`, 300000);
    console.log(`first frame: ${describeAll(readings())}`);

    // Every page once, with what the web process and the document hold
    // after each visit.
    const visitPages = async (when) => {
      const switches = [];
      for (const page of PAGES) {
        run.step = `visiting ${page} ${when}`;
        const ms = await switchTo(page);
        switches.push(ms);
        const held = await app.evaluate(DOCUMENT_FIGURES);
        console.log(
          `${when}, ${page}: web process ${describeHelper(helperReading(web))}, ${describeHeap()}; ` +
            `${held.elements} elements, ${held.rows} list rows; switch ${ms.toFixed(0)} ms`,
        );
      }
      return switches;
    };
    const firstVisits = await visitPages("first visit");

    // Validates the first finding under To review that can be: its check
    // box, the selection's Validate, the dialog's Validate.
    const validateOne = async () => {
      run.step = "validating a finding";
      await app.clickText("Review", "nav button");
      await app.click(await app.waitIn("a finding to validate", `(${validatableRow})?.querySelector("input")`, 120000));
      const toolbar = `[...document.querySelectorAll('[aria-label="Selected findings"] button')].find((b) => b.textContent.trim().startsWith("Validate") && !b.disabled)`;
      // The bar stands at the page's foot, where a toast can lie over it
      // for a few seconds: the click waits until nothing covers the button.
      await app.click(await app.waitIn("the selection's Validate, uncovered", uncovered(toolbar), 120000));
      await app.click(await app.waitIn("the dialog's Validate", dialogButton("Validate")));
      await app.waitIn("the dialog to close", `!${dialogOpen}`, 120000);
      await app.waitIn("the selection to clear", `!document.querySelector('[aria-label="Selected findings"]')`, 120000);
    };
    // Adds one more of the home's repositories as a project through the
    // Sessions column's Add project; returns the project's name.
    let added = 0;
    const addProject = async () => {
      run.step = "adding a project";
      await app.clickText("Sessions", "nav button");
      await app.click(await app.waitCss('aside button[aria-label="Add project"]'));
      const name = `project-${String(added++ % REPOSITORIES).padStart(3, "0")}`;
      const folder = join(home, "code", name);
      await app.type(await app.waitCss("#add-project-path"), folder);
      await app.clickCss('[role="dialog"] button[type="submit"]');
      await app.waitIn("the dialog to close", `!${dialogOpen}`, 120000);
      return name;
    };
    // Starts the sessions in a project added for them and waits until each
    // terminal has drawn its last line.
    const startSessions = async () => {
      const project = await addProject();
      for (let k = 1; k <= TERMINALS; k++) {
        run.step = `starting session ${k}`;
        await openNewSession(app, project);
        await app.clickText("Start session", "button");
        await app.waitIn(`session ${k}'s last line`, `(${fullTerminals(TERMINAL_FULL)}).full >= ${k}`, 120000);
      }
      console.log(`${TERMINALS} sessions with full terminals: ${describeAll(readings())}`);
    };
    // Spanish, then English again, through Settings' language select; each
    // change starts a scan of its own.
    // The select is brought to the middle of the view first: at the page's
    // foot it can lie under a toast (a validation's "Validated").
    const chooseLanguage = async (option, settingsLabel) => {
      await app.waitCss("#language");
      await app.evaluate(`document.querySelector("#language").scrollIntoView({ block: "center" })`);
      await app.click(await app.waitCss("#language"));
      await app.click(await app.waitIn(`the option ${option}`, `[...document.querySelectorAll("[role=option]")].find((o) => o.textContent.trim() === ${JSON.stringify(option)})`));
      await app.waitIn(`the sidebar in ${option}`, `${settingsLabel === null ? "!" : "!!"}byText("Settings", "nav button")`, 120000);
    };
    const switchLanguage = async () => {
      run.step = "switching the language";
      await app.clickText("Settings", "nav button");
      await chooseLanguage("Español", null);
      await chooseLanguage("English", "Settings");
    };

    if (TERMINALS > 0) await startSessions();

    // Counts the refreshes that ended: the button turns busy and back,
    // sometimes faster than a poll could see it.
    // It also counts the elements the page removes, with all they held: a
    // refresh that brings the same Snapshot should replace none, and WebKit
    // keeps a little of every element a page removes.
    await app.script(`
      window.__refreshesStarted = 0;
      window.__refreshesEnded = 0;
      window.__elementsRemoved = 0;
      new MutationObserver((changes) => {
        for (const change of changes) {
          if (change.type === "childList") {
            for (const node of change.removedNodes) {
              if (node.nodeType === Node.ELEMENT_NODE) window.__elementsRemoved += 1 + node.getElementsByTagName("*").length;
            }
            continue;
          }
          const button = change.target;
          if (button.getAttribute("aria-label") !== "Refresh") continue;
          if (change.oldValue !== "true" && button.getAttribute("aria-busy") === "true") window.__refreshesStarted++;
          if (change.oldValue === "true" && button.getAttribute("aria-busy") === "false") window.__refreshesEnded++;
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-busy"], attributeOldValue: true });
      done(null);`);
    if (!SWITCHING) await switchTo(STAY_ON);
    const samples = [];
    const switches = [];
    const removedByRefresh = [];
    const started = Date.now();
    for (let round = 1; round <= ROUNDS; round++) {
      run.step = `round ${round} of ${ROUNDS}`;
      if (MIX.has("refresh")) {
        // The counts before the click stay in the page, so that the scripts
        // that wait and read have the same text every round: the web process
        // keeps every distinct script text the driver ran compiled (about
        // 8 KB each), which the rounds would count as the page's growth.
        await app.evaluate("(window.__refreshesBefore = window.__refreshesEnded, window.__startsBefore = window.__refreshesStarted, window.__removedBefore = window.__elementsRemoved)");
        // A click that started no refresh (the button busy with another
        // one's end, or moved under the pointer) is clicked again; a click
        // is only taken for a refresh once the button turned busy.
        for (let click = 1; ; click++) {
          const button = await app.waitIn("the Refresh button", `!${refreshButton}?.disabled && ${uncovered(refreshButton)}`, 300000);
          await app.click(button);
          const began = await run
            .waitFor("the refresh to start", () => app.evaluate("window.__refreshesStarted > window.__startsBefore || window.__refreshesEnded > window.__refreshesBefore").catch(() => false), 30000)
            .then(() => true, () => false);
          if (began) break;
          if (click === 3) throw new Error(`round ${round}: three clicks on Refresh started no refresh`);
          console.log(`note: round ${round}: a click on Refresh started no refresh within 30 s; clicking again`);
        }
        await app.waitIn("the refresh to end", "window.__refreshesEnded > window.__refreshesBefore", 300000);
        removedByRefresh.push(await app.evaluate("window.__elementsRemoved - window.__removedBefore"));
      }
      const page = SWITCHING ? PAGES[round % PAGES.length] : STAY_ON;
      if (SWITCHING) switches.push(await switchTo(page));
      if (MIX.has("sheet") && round % SHEET_EVERY === 0) {
        if (page !== "Projects") await app.clickText("Projects", "nav button");
        await app.click(await app.waitCss("tr[data-project] th button"));
        await app.waitIn("the project's sheet", dialogOpen);
        await app.keys([Key.Escape]);
        await app.waitIn("the sheet to close", `!${dialogOpen}`);
      }
      if (MIX.has("validate") && round % VALIDATE_EVERY === 0) await validateOne();
      if (MIX.has("add") && round % ADD_PROJECT_EVERY === 0) await addProject();
      if (MIX.has("language") && LANGUAGE_ROUNDS.has(round)) await switchLanguage();
      if (!SWITCHING && (await app.evaluate(`document.querySelector("header h1")?.textContent.trim()`)) !== STAY_ON) {
        await switchTo(STAY_ON);
      }
      if (!alive(app.pid)) throw new Error(`the program ended during round ${round}`);
      samples.push(readings());
      // Written every round, so a run cut short still leaves its figures.
      writeFileSync(join(outputDir, "refresh-soak.json"), JSON.stringify(samples));
      if (round % 10 === 0 || round === ROUNDS) {
        console.log(`after ${round} rounds: ${describeAll(samples[round - 1])}`);
      }
    }
    console.log(`${ROUNDS} rounds in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    const blocks = [];
    for (let from = 0; from < samples.length; from += BLOCK) {
      blocks.push(Math.min(...samples.slice(from, from + BLOCK).map((s) => s.web.anonymous)));
    }
    console.log(`note: the web process's least anonymous memory per ${BLOCK} rounds: ${blocks.map((b) => b.toFixed(0)).join(" -> ")} MiB`);
    if (removedByRefresh.length > 0) {
      console.log(
        `note: elements removed while a refresh ran, median ${median(removedByRefresh)}, ` +
          `most ${Math.max(...removedByRefresh)}`,
      );
    }

    run.check(alive(app.pid), `the program is alive after ${ROUNDS} rounds`);
    // The refreshes did their work: the quotas of both fake tools were read.
    if (MIX.has("refresh")) {
      const quotas = JSON.stringify(await app.call("quota_snapshot"));
      run.check(
        quotas.includes("claude_max") && quotas.includes("codex:300m"),
        "the refreshes read both tools' quotas",
        quotas.slice(0, 400),
      );
    }

    // Each end of the measure is the least of three readings: the page's
    // collector and the allocator move the figures up and down a little.
    const least = (list, pick) => Math.min(...list.map(pick));
    const warm = samples.slice(WARM_UP - 3, WARM_UP);
    const last = samples.slice(-3);
    const rss = (s) => s.rss;
    const growth = least(last, rss) - least(warm, rss);
    run.check(
      growth < ALLOWED_GROWTH_MB,
      `after ${ROUNDS - WARM_UP} more rounds the resident memory grew by less than ${ALLOWED_GROWTH_MB} MiB`,
      `grew by ${mb(growth)} from ${mb(least(warm, rss))}`,
    );
    console.log(
      `note: resident memory ${mb(least(warm, rss))} -> ${mb(least(last, rss))}, ` +
        `anonymous ${mb(least(warm, (s) => s.anonymous))} -> ${mb(least(last, (s) => s.anonymous))}`,
    );
    const webAnonymous = (s) => s.web.anonymous;
    const webGrowth = least(last, webAnonymous) - least(warm, webAnonymous);
    run.check(
      webGrowth < ALLOWED_WEB_GROWTH_MB,
      `after ${ROUNDS - WARM_UP} more rounds the web process's anonymous memory grew by less than ${ALLOWED_WEB_GROWTH_MB} MiB`,
      `grew by ${mb(webGrowth)} from ${mb(least(warm, webAnonymous))}`,
    );
    run.check(
      least(last, webAnonymous) <= WEB_CEILING_MB,
      `with every page visited the web process ends at or below ${WEB_CEILING_MB} MiB anonymous`,
      mb(least(last, webAnonymous)),
    );
    console.log(
      `note: web process resident ${mb(least(warm, (s) => s.web.rss))} -> ${mb(least(last, (s) => s.web.rss))}, ` +
        `anonymous ${mb(least(warm, webAnonymous))} -> ${mb(least(last, webAnonymous))}, ` +
        `highest ${mb(Math.max(...samples.map(webAnonymous)))}`,
    );
    // The work is over once every refresh has answered; what the program
    // started for it must be gone by then or soon after.
    const threadsBefore = Math.max(...warm.map((s) => s.threads));
    const settled = await run
      .waitFor("the threads to settle", () => reading(app.pid).threads <= threadsBefore, 60000)
      .catch(() => false);
    const threadsAfter = reading(app.pid).threads;
    run.check(
      settled,
      "after the work the program holds no more threads than after the warm-up",
      `${threadsAfter} threads, ${threadsBefore} after the warm-up; by name: ${threadNames(app.pid)}`,
    );
    console.log(`note: threads after the warm-up ${threadsBefore}, after the work ${threadsAfter}`);

    const lastVisits = await visitPages(`after ${ROUNDS} rounds`);
    const ms = (list) => `${median(list).toFixed(0)} ms (${Math.min(...list).toFixed(0)}-${Math.max(...list).toFixed(0)})`;
    console.log(`note: page switches, median (range): first visits ${ms(firstVisits)}, ` +
      (switches.length > 0 ? `during the rounds ${ms(switches)}, ` : "") + `after them ${ms(lastVisits)}`);
    // The size of what a refresh hands the page, read last: the reading
    // itself parses one more copy.
    const size = await app.script(`call("get_snapshot").then((reply) => {
      const snapshot = JSON.parse(reply.value);
      done({ bytes: reply.value.length, findings: snapshot.findings.length, projects: snapshot.projects.length });
    });`);
    console.log(
      `note: the Snapshot is ${(size.bytes / 1048576).toFixed(1)} MiB of JSON: ` +
        `${size.findings} findings, ${size.projects} projects`,
    );

    // What the web process does while the window waits: its share of a
    // core over half a minute with nothing asked of it (its memory
    // releases run on a timer of their own).
    const cpuSeconds = (pid) => {
      const fields = statFields(pid);
      return (Number(fields[11]) + Number(fields[12])) / 100;
    };
    const idleFrom = cpuSeconds(web);
    await sleep(30000);
    console.log(`note: idle for 30 s, the web process used ${((100 * (cpuSeconds(web) - idleFrom)) / 30).toFixed(1)} % of a core`);
  } catch (error) {
    await app?.screenshot(join(outputDir, "refresh-soak.png")).catch(() => {});
    throw error;
  } finally {
    server.close();
    await app?.close();
    fixture.remove();
  }
});
