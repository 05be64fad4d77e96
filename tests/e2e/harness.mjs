#!/usr/bin/env node
// The Harness, Projects and Foreign pages against the real window, in a
// fixture home with Claude Code's and Codex's homes, the harness made by
// harness_create, a skill copied into ~/.claude/skills, another agent's
// folder ~/.fooagent and a repository ~/code/alpha with a worktree on the
// branch feat-x inside it, and skills in the harness enough to scroll.
// Tab into the library's search field from the window's header shows the
// field whole. Run under window-session.sh.
//
// node harness.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, velorinCmd] = scriptArgs("harness.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD");

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-harness-");
const home = fixture.home;

// No git configuration of this machine's user reaches the fixture's git.
const noGlobalGit = { GIT_CONFIG_GLOBAL: "/dev/null" };

function runIn(program, args, cwd) {
  const result = spawnSync(program, args, { env: { ...fixture.env, ...noGlobalGit }, cwd, encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")}: ${result.stdout}${result.stderr}`);
}

function prepare() {
  fixture.loginShell([]);
  fixture.writeSettings({ setupDone: true, roots: [join(home, "code")] });
  mkdirSync(join(home, ".claude"), { recursive: true });
  mkdirSync(join(home, ".codex"), { recursive: true });
  runVelorinCmd(velorinCmd, fixture, "harness_create", { path: join(home, "velorin") }, noGlobalGit);
  cpSync(join(home, "velorin/skills/using-velorin"), join(home, ".claude/skills/copied-skill"), { recursive: true });
  // Enough skills in the harness that the library is taller than a small
  // window.
  for (let i = 0; i < 30; i++) {
    fixture.write(`velorin/skills/zz-own-${i}/SKILL.md`, `---\nname: zz-own-${i}\ndescription: Mine.\n---\n`);
  }
  fixture.write(".fooagent/AGENTS.md", "# Foo agent\n");
  mkdirSync(join(home, ".fooagent/skills"), { recursive: true });
  const repo = join(home, "code/alpha");
  mkdirSync(repo, { recursive: true });
  const git = ["-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e"];
  runIn("git", ["init", "-q", "-b", "main"], repo);
  runIn("git", [...git, "commit", "-q", "--allow-empty", "-m", "first"], repo);
  runIn("git", ["worktree", "add", "-q", "-b", "feat-x", join(repo, "wt-feat-x")], repo);
}

const rowsNamed = (name) =>
  `[...document.querySelectorAll('tr[data-entry]')].filter((r) => r.querySelector('td button span')?.textContent === ${JSON.stringify(name)})`;
const radio = (group, label) =>
  `[...document.querySelectorAll('[aria-label=${JSON.stringify(group)}] [role=radio]')].find((b) => [...b.querySelectorAll('span:not(.font-mono)')].some((s) => s.textContent === ${JSON.stringify(label)}))`;
const radioCount = (group, label) => `Number(${radio(group, label)}?.querySelector('.font-mono')?.textContent)`;
const sheetText = "document.querySelector('[role=dialog]')?.textContent ?? ''";

await run.main(async () => {
  prepare();
  const app = await openApp(run, { program, fixture, outputDir, name: "harness" });
  try {
    await app.call("scan");

    // Harness: each template skill once, used by every host that loads it.
    await app.clickText("Harness", "nav button");
    await app.waitIn("the library", "document.querySelectorAll('tr[data-entry]').length > 0");
    for (const skill of ["using-velorin", "migrate-to-velorin"]) {
      const hosts = await app.evaluate(
        `${rowsNamed(skill)}.map((r) => [...r.querySelectorAll('[aria-label^="Inspect "]')].map((b) => b.getAttribute('aria-label')))`,
      );
      run.check(
        hosts.length === 1 && hosts[0].join("|") === ["Claude Code", "Codex", "OMP"].map((h) => `Inspect ${skill} in ${h}`).join("|"),
        `${skill} is one row with a Used by button per host`,
        JSON.stringify(hosts),
      );
    }
    const before = await app.evaluate(radioCount("Provider", "All hosts"));
    await app.clickCss('[role=switch]');
    const after = await app.waitIn("the count to drop", `${radioCount("Provider", "All hosts")} < ${before} && ${radioCount("Provider", "All hosts")}`);
    run.check(after < before, `Hide Velorin lowers the All hosts count (${before} to ${after})`);
    await app.clickCss('[role=switch]');
    await app.waitIn("the count to return", `${radioCount("Provider", "All hosts")} === ${before}`);

    // The search field reached by Tab from the window's header (as after Tab
    // went round the window) with the page scrolled to its end, in a small
    // window: its frame shows whole below the header.
    const size = await app.evaluate("[innerWidth, innerHeight]");
    await app.resize(900, 600);
    const page = 'document.querySelector("[data-region=page]")';
    const search = 'document.querySelector(\'input[aria-label="Search harness library"]\')';
    await app.evaluate(`(${page}.scrollTop = ${page}.scrollHeight, true)`);
    await app.waitIn("the page scrolled down", `${page}.scrollTop > 0`);
    await app.evaluate(`(() => {
      const all = [...document.querySelectorAll("button, input, select, textarea, a[href], [tabindex]")]
        .filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0);
      all[all.indexOf(${search}) - 1].focus();
      return true;
    })()`);
    await app.keys([Key.Tab]);
    await app.waitIn("the keyboard in the search field", `document.activeElement === ${search}`);
    const whole = `(() => { const box = ${search}.getBoundingClientRect(), frame = ${page}.getBoundingClientRect();
      return box.top - 2 >= frame.top && box.bottom + 2 <= frame.bottom; })()`;
    await app.waitIn("the search field in view", whole).catch(() => {});
    const field = await app.evaluate(`({ whole: ${whole}, field: ${search}.getBoundingClientRect().top,
      page: ${page}.getBoundingClientRect().top })`);
    run.check(field.whole, "Tab to the search field with the page scrolled down shows the field whole", JSON.stringify(field));
    await app.resize(size[0], size[1]);

    await app.click(await app.waitIn("the provider Codex", radio("Provider", "Codex")));
    await app.click(await app.waitIn("the using-velorin row", `${rowsNamed("using-velorin")}[0]?.querySelector('td button')`));
    await app.waitIn("the item's sheet", `${sheetText}.includes("~/.agents/skills/using-velorin")`);
    const codexSheet = await app.evaluate(sheetText);
    run.check(!codexSheet.includes("~/.claude/skills/using-velorin"), "a row under Codex opens Codex's item", codexSheet);
    await app.keys([Key.Escape]);
    await app.waitIn("the sheet to close", "!document.querySelector('[role=dialog]')");

    // Projects: the worktree under alpha, found by its branch.
    await app.clickText("Projects", "nav button");
    await app.waitCss('tr[data-project="alpha/wt-feat-x"]');
    const tree = await app.evaluate(`[...document.querySelectorAll('tr[data-project]')].map((r) => [
      r.dataset.project, r.querySelector('th').style.paddingLeft, !!r.querySelector('[data-elbow]')])`);
    run.check(
      JSON.stringify(tree) === JSON.stringify([["alpha", "16px", false], ["alpha/wt-feat-x", "36px", true]]),
      "the worktree is indented under alpha with an elbow",
      JSON.stringify(tree),
    );
    await app.type(await app.waitCss('input[aria-label="Search projects"]'), "feat");
    await app.waitIn("the search", "document.querySelectorAll('tr[data-project]').length === 1");
    run.check(await app.evaluate("!!document.querySelector('tr[data-project=\"alpha/wt-feat-x\"]')"), "a search for feat keeps the worktree");
    await app.click(await app.waitCss('tr[data-project="alpha/wt-feat-x"] th button'));
    await app.waitIn("the project sheet", `${sheetText}.includes("~/code/alpha/wt-feat-x")`);
    run.check(true, "the worktree's row opens the sheet with its ~/code path");
    await app.keys([Key.Escape]);
    await app.waitIn("the sheet to close", "!document.querySelector('[role=dialog]')");

    // Foreign: the copied skill in a source group, and the fooagent folder.
    await app.clickText("Foreign", "nav button");
    await app.click(await app.waitIn("the source group", "document.querySelector('[data-source] > button')"));
    await app.waitIn("the copied skill", "[...document.querySelectorAll('[data-source] li')].some((li) => li.textContent.includes('copied-skill'))");
    run.check(true, "the copied skill is listed in a source group");
    await app.clickCss('[aria-label="Inspect fooagent folder"]');
    await app.waitIn("the folder's sheet", `${sheetText}.includes("Other agent's folder")`);
    run.check((await app.evaluate(sheetText)).includes("~/.fooagent"), "the fooagent folder opens its sheet");
  } catch (error) {
    console.log(`page: ${await app.evaluate("document.body.textContent").catch(() => "?")}`);
    throw error;
  } finally {
    mkdirSync(outputDir, { recursive: true });
    await app.screenshot(join(outputDir, "harness.png")).catch(() => {});
    await app.close();
    fixture.remove();
  }
});
