#!/usr/bin/env node
// The Settings page end to end, in fixture homes whose harness folder was
// made by velorin-cmd:
//
// 1. Start at login cannot be used until the shell answered; on writes the
//    autostart entry with --hidden, off removes it.
// 2. A scan interval of 0 leaves settings.json alone; 20 (saved with
//    Enter) is stored. Reached by Tab or Shift+Tab in a 1152x720 window,
//    its field shows whole.
// 3. "Clean the harness" with the folder box: the review lists the managed
//    blocks and links, the button unlocks after the countdown, and the run
//    turns the code off, takes the block out of ~/.claude/CLAUDE.md, puts
//    the folder in the fixture's Trash and leaves no clean-up row.
// 4. "Uninstall Velorin" in a copy made by `cmake --install` into a
//    temporary prefix (never the build folder, which is no installation):
//    the program exits 0, the copy lies in the fixture's Trash and no
//    autostart entry is left.
//
// node settings.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD CMAKE BUILD_DIR CASE
// (CASE: in-place for 1 to 3, uninstall for 4.)
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { alive, checkRun, fixtureHome, Key, openApp, processesOf } from "./lib/app.mjs";
import { runCase, runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, velorinCmd, cmake, buildDir, caseName] = scriptArgs(
  "settings.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD CMAKE BUILD_DIR CASE",
);

const run = checkRun();
const managedBegin = "<!-- BEGIN VELORIN MANAGED INSTRUCTIONS -->";

// A fixture home set up and with a harness folder wired into the agents.
function harnessHome(prefix) {
  const fixture = fixtureHome(identifier, prefix);
  // No agent tool of this machine is ever found.
  fixture.loginShell([fixture.path(".fixture/bin")]);
  fixture.write(".claude/CLAUDE.md", "# My own notes\n");
  fixture.write(".codex/AGENTS.md", "# Codex notes\n");
  fixture.writeSettings({ setupDone: true });
  const harness = fixture.path("velorin-harness");
  const out = runVelorinCmd(velorinCmd, fixture, "harness_create", { path: harness });
  if (!out.split("\n").some((line) => line.startsWith("ok "))) throw new Error(`harness_create: ${out}`);
  return { fixture, harness };
}

const autostartEntry = (fixture) => fixture.path(`.config/autostart/${identifier}.desktop`);
const trashFiles = (fixture) => fixture.path(".local/share/Trash/files");
const inTrash = (fixture, name) => existsSync(join(trashFiles(fixture), name));

// Watches for the start-at-login switch from before the page is opened, and
// notes whether it first appeared disabled: the mutation callback runs
// before any reply of the shell can arrive.
const watchStartSwitch = `
  window.__startSwitchFirst = undefined;
  const seen = () => {
    const e = document.getElementById("start-at-login");
    if (e && window.__startSwitchFirst === undefined) window.__startSwitchFirst = e.disabled;
    return !!e;
  };
  if (!seen()) {
    const observer = new MutationObserver(() => { if (seen()) observer.disconnect(); });
    observer.observe(document.body, { childList: true, subtree: true });
  }
  done(true);`;

// Clicks a page button after scrolling it to the middle of the window, clear
// of the toasts in the bottom corner.
async function clickPageButton(app, text) {
  const button = await app.waitText(text, "main button");
  await app.evaluate('arguments[0].scrollIntoView({ block: "center" })', [button]);
  await app.click(button);
}

async function openSettings(app) {
  await app.script(watchStartSwitch);
  await app.clickText("Settings", "aside button");
  await app.waitCss("#start-at-login");
}

const switchState = (app, id) =>
  app.evaluate(`(() => { const e = document.getElementById(${JSON.stringify(id)});
    return e ? { checked: e.getAttribute("aria-checked"), disabled: e.disabled } : null; })()`);

async function setStartAtLogin(app, on) {
  await app.clickCss("#start-at-login");
  await app.waitIn(`start at login ${on ? "on" : "off"}`,
    `document.getElementById("start-at-login")?.getAttribute("aria-checked") === "${on}"`);
}

async function checkStartAtLogin(app, fixture) {
  run.check((await app.evaluate("window.__startSwitchFirst")) === true,
    "the start-at-login switch is disabled until the shell answered");
  await app.waitIn("start at login read", '!document.getElementById("start-at-login").disabled');
  run.check((await switchState(app, "start-at-login")).checked === "false", "start at login reads off without an entry");

  await setStartAtLogin(app, true);
  const entry = existsSync(autostartEntry(fixture)) ? readFileSync(autostartEntry(fixture), "utf8") : "";
  const exec = entry.split("\n").find((line) => line.startsWith("Exec=")) ?? "";
  run.check(exec.includes(program) && exec.trimEnd().endsWith("--hidden"),
    "turning it on writes the autostart entry starting the program with --hidden", exec || "no entry");

  await setStartAtLogin(app, false);
  run.check(!existsSync(autostartEntry(fixture)), "turning it off removes the entry");
}

// The scan interval reached by Tab from the control before it with the page
// at its top, and by Shift+Tab from the control after it with the page at
// its end, in a 1152x720 window: the field shows whole inside the page's
// scroller, with room for its focus ring.
async function checkIntervalReachedInView(app) {
  await app.resize(1152, 720);
  const page = 'document.querySelector("[data-region=page]")';
  const field = 'document.getElementById("scan-interval")';
  const neighbour = (step) => `(() => {
    const all = [...document.querySelectorAll("button, input, select, textarea, a[href], [tabindex]")]
      .filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0);
    return all[all.indexOf(${field}) + ${step}];
  })()`;
  const shown = `(() => { const box = ${field}.getBoundingClientRect(), frame = ${page}.getBoundingClientRect();
    return box.top - 2 >= frame.top && box.bottom + 2 <= frame.bottom; })()`;
  for (const [keys, step, name, scroll] of [[[Key.Tab], -1, "Tab", "0"], [[Key.Shift, Key.Tab], 1, "Shift+Tab", `${page}.scrollHeight`]]) {
    await app.evaluate(`(${page}.scrollTop = ${scroll}, ${neighbour(step)}.focus(), true)`);
    await app.keys(keys);
    await app.waitIn("the keyboard in the interval field", `document.activeElement === ${field}`);
    await app.waitIn("the field in view", shown).catch(() => {});
    const seen = await app.evaluate(`({ shown: ${shown}, field: ${field}.getBoundingClientRect().bottom,
      page: ${page}.getBoundingClientRect().bottom, top: ${page}.scrollTop })`);
    run.check(seen.shown, `${name} to Scan interval at 1152x720 shows the field whole`, JSON.stringify(seen));
  }
}

async function enterInterval(app, text) {
  const field = await app.waitCss("#scan-interval");
  await app.type(field, Key.Backspace.repeat(8) + text);
}

async function checkScanInterval(app, fixture) {
  const before = readFileSync(join(fixture.configFolder, "settings.json"), "utf8");
  await enterInterval(app, "0");
  await app.clickText("Save", "button");
  await app.waitText("Whole minutes, 1 or more");
  run.check(readFileSync(join(fixture.configFolder, "settings.json"), "utf8") === before,
    "an interval of 0 is refused and settings.json stays as it was");

  await enterInterval(app, `20${Key.Enter}`);
  await run.waitFor("the interval stored", () => fixture.readSettings().scanIntervalMinutes === 20)
    .catch(() => false);
  run.check(fixture.readSettings().scanIntervalMinutes === 20, "an interval of 20 saved with Enter is stored");
  run.check((await app.evaluate('document.getElementById("scan-interval").value')) === "20",
    "the field shows the stored interval");
}

const planLines = (app) =>
  app.evaluate('[...document.querySelectorAll("[data-cleanup-plan] li")].map((li) => li.textContent)');

// The destructive button of the open dialog: its text and state.
const dialogButton = (app, label) =>
  app.evaluate(`(() => {
    const b = [...document.querySelectorAll('[role=dialog] button')]
      .find((e) => e.textContent.trim().startsWith(${JSON.stringify(label)}));
    return b ? { text: b.textContent.trim(), disabled: b.disabled } : null; })()`);

// Notes, in the page's own clock, when the plan appears and when the
// confirmation `label` first becomes usable.
const watchCountdown = (label) => `
  const times = window.__countdown = {};
  const look = () => {
    const now = performance.now();
    if (times.shown === undefined &&
        (document.querySelector("[data-cleanup-plan]") || byText("There is nothing to remove."))) times.shown = now;
    const b = [...document.querySelectorAll("[role=dialog] button")]
      .find((e) => e.textContent.trim() === ${JSON.stringify(label)});
    if (times.shown !== undefined && times.unlocked === undefined && b && !b.disabled) times.unlocked = now;
    return times.unlocked !== undefined;
  };
  const observer = new MutationObserver(() => { if (look()) observer.disconnect(); });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  done(true);`;

// Reviews the plan and waits for the confirmation to unlock; returns the
// plan's lines.
async function reviewAndUnlock(app, label) {
  await app.script(watchCountdown(label));
  await app.clickText("Review what will be removed", "[role=dialog] button");
  await app.waitIn("the plan", 'document.querySelector("[data-cleanup-plan]") || byText("There is nothing to remove.")');
  const lines = (await planLines(app)) ?? [];
  const first = await dialogButton(app, label);
  run.check(first?.disabled === true && /\(\d\)$/.test(first.text),
    `"${label}" starts locked with its countdown`, JSON.stringify(first));
  const times = await app.waitIn(`"${label}" unlocked`,
    "window.__countdown.unlocked !== undefined && window.__countdown", 15000);
  // The count starts at 3 and falls once a second.
  run.check(times.unlocked - times.shown >= 2900, `"${label}" unlocks after 3 s`,
    `${Math.round(times.unlocked - times.shown)} ms`);
  return lines;
}

async function checkCleanHarness(app, fixture, harness) {
  await clickPageButton(app, "Clean the harness");
  await app.waitCss("#clean-folder");
  run.check((await app.evaluate('document.getElementById("clean-folder").checked')) === true,
    "the folder box is offered and ticked");

  const lines = await reviewAndUnlock(app, "Clean the harness");
  run.check(lines.some((l) => l === `Velorin's instruction block in ${fixture.path(".claude/CLAUDE.md")}`),
    "the review lists the managed block in ~/.claude/CLAUDE.md", JSON.stringify(lines));
  run.check(lines.some((l) => l.startsWith("The Velorin link ")), "the review lists the links", JSON.stringify(lines));
  run.check(lines.includes(`The harness folder ${harness}, to the Trash`), "the review lists the folder");

  await app.clickText("Clean the harness", "[role=dialog] button");
  await app.waitText("This is what Velorin did.");
  const settings = fixture.readSettings();
  run.check(settings.velorinCode === false && settings.harnessPath === "",
    "the run turns the code off and forgets the folder", JSON.stringify(settings));
  run.check(!fixture.read(".claude/CLAUDE.md").includes(managedBegin) &&
    fixture.read(".claude/CLAUDE.md").includes("# My own notes"),
    "~/.claude/CLAUDE.md keeps its own text without the managed block");
  run.check(!existsSync(harness) && inTrash(fixture, basename(harness)), "the harness folder lies in the Trash");

  await app.clickText("Close", "[role=dialog] button");
  await app.waitIn("the dialog closed", '!document.querySelector("[role=dialog]")');
  run.check(await app.evaluate('!byText("Clean the harness", "main button")'), "Settings offers no clean-up any more");
}

async function checkInPlace() {
  const { fixture, harness } = harnessHome("velorin-e2e-settings-");
  const app = await openApp(run, { program, fixture, outputDir, name: "settings" });
  try {
    await openSettings(app);
    await checkStartAtLogin(app, fixture);
    await checkIntervalReachedInView(app);
    await checkScanInterval(app, fixture);
    await checkCleanHarness(app, fixture, harness);
  } catch (error) {
    await app.screenshot(join(outputDir, "settings-failure.png")).catch(() => {});
    throw error;
  } finally {
    await app.close();
    fixture.remove();
  }
}

async function checkUninstall() {
  const prefix = mkdtempSync(join(tmpdir(), "velorin-e2e-prefix-"));
  const { fixture } = harnessHome("velorin-e2e-uninstall-");
  run.step = "installing a copy";
  execFileSync(cmake, ["--install", buildDir, "--prefix", prefix], { stdio: "ignore" });
  const installed = join(prefix, "lib/velorin/velorin");
  run.check(existsSync(join(prefix, "lib/velorin/velorin-install.json")), "cmake --install made a marked copy");

  // The copy runs under a shell that notes its exit status.
  const status = fixture.path(".fixture/exit-status");
  const wrapper = fixture.write(".fixture/run-installed",
    `#!/bin/sh\n'${installed}' "$@"\necho $? > '${status}'\n`, 0o755);
  const stopCopy = () => processesOf(installed).filter(alive).forEach((pid) => process.kill(pid, "SIGKILL"));
  const forget = run.onTimeout(stopCopy);
  const app = await openApp(run, { program: wrapper, fixture, outputDir, name: "uninstall" });
  try {
    await openSettings(app);
    await app.waitIn("start at login read", '!document.getElementById("start-at-login").disabled');
    await setStartAtLogin(app, true);
    run.check(readFileSync(autostartEntry(fixture), "utf8").includes(installed), "the copy registered itself");

    await clickPageButton(app, "Uninstall Velorin");
    await app.waitCss("#uninstall-harness");
    await reviewAndUnlock(app, "Uninstall Velorin");
    // Clicked from inside the page: the program ends while it handles the
    // click, and may end before the driver has answered the script that
    // clicked (the driver then answers with an error), so nothing waits on
    // that answer: the program's exit status is what tells.
    const clicked = app
      .script(`setTimeout(() => [...document.querySelectorAll('[role=dialog] button')]
        .find((e) => e.textContent.trim() === "Uninstall Velorin").click(), 0); done(true);`)
      .catch((error) => error);
    await run.waitFor("the copy to exit", () => existsSync(status));
    await clicked;
    run.check(readFileSync(status, "utf8").trim() === "0", "the uninstalled program exits with 0");
    run.check(!existsSync(join(prefix, "lib/velorin")), "the installed folder is gone from the prefix");
    const trashed = existsSync(trashFiles(fixture)) ? readdirSync(trashFiles(fixture)) : [];
    run.check(trashed.some((name) => existsSync(join(trashFiles(fixture), name, "velorin-install.json"))),
      "the installed folder lies in the fixture's Trash", JSON.stringify(trashed));
    run.check(!existsSync(autostartEntry(fixture)), "no autostart entry is left");
  } catch (error) {
    await app.screenshot(join(outputDir, "uninstall-failure.png")).catch(() => {});
    throw error;
  } finally {
    await app.close();
    stopCopy();
    forget();
    fixture.remove();
    rmSync(prefix, { recursive: true, force: true });
  }
}

const cases = { "in-place": checkInPlace, uninstall: checkUninstall };

await run.main(() => runCase(cases, caseName));
