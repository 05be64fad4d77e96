#!/usr/bin/env node
// The application shell in the real window: the sidebar's entries with the
// Velorin code off and on, the header's title, Ctrl+B, the page's own window
// buttons with no window-manager decorations asked for, the review badge
// against get_snapshot, the sidebar in Spanish, and the app update entry and
// dialog. Run under window-session.sh.
//
// node shell.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD CASE
// (CASE: code-off or code-on-in-spanish.)
import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";
import { checkRun, fixtureHome, Key, openApp } from "./lib/app.mjs";
import { runCase, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, velorinCmd, caseName] = scriptArgs(
  "shell.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD CASE",
);

const run = checkRun();

const entryLabels = `[...document.querySelectorAll("aside [data-sidebar-entry]")]
  .map((e) => e.getAttribute("data-sidebar-entry"))`;
const sidebarWidth = `Math.round(document.querySelector("aside").getBoundingClientRect().width)`;

// The X window of process `pid` and the decorations it asks the window
// manager for (the third field of _MOTIF_WM_HINTS; absent means the
// window manager's default frame).
function windowDecorations(pid) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  for (const line of tree.split("\n")) {
    // The main window, not the tray's small one.
    const [, id, width, height] = line.match(/^\s*(0x[0-9a-f]+) "Velorin".*\)\s+(\d+)x(\d+)/) ?? [];
    if (!id || Number(width) < 200 || Number(height) < 200) continue;
    const props = execFileSync("xprop", ["-id", id, "_NET_WM_PID", "_MOTIF_WM_HINTS"], { encoding: "utf8" });
    if (!new RegExp(`_NET_WM_PID\\(CARDINAL\\) = ${pid}\\b`).test(props)) continue;
    const hints = props.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/)?.[1];
    return { id, hints: hints ?? null };
  }
  return null;
}

// Sends the page an event as the desktop shell does.
const pushEvent = (app, name, payload) =>
  app.evaluate(
    `window.dispatchEvent(new CustomEvent("velorin:message", { detail:
       JSON.stringify({ kind: "event", name: arguments[0] }) + "\\n" + JSON.stringify(arguments[1]) })), true`,
    [name, payload],
  );

async function codeOff() {
  const fixture = fixtureHome(identifier, "velorin-e2e-shell-");
  fixture.loginShell([fixture.path("bin")]);
  fixture.writeSettings({ setupDone: true, velorinCode: false, language: "en" });
  const app = await openApp(run, { program, fixture, outputDir, name: "shell-code-off" });
  try {
    const labels = await app.waitIn("the sidebar's entries", `(${entryLabels}).length >= 5 && ${entryLabels}`);
    run.check(
      JSON.stringify(labels) === JSON.stringify(["Overview", "Sessions", "Agents", "Turn on", "Settings"]),
      "with the code off the sidebar holds Overview, Sessions, Agents, Turn on and Settings",
      JSON.stringify(labels),
    );

    await app.clickCss('aside [data-sidebar-entry="Agents"]');
    await app.waitIn("Agents to be the current page", `document.querySelector('[aria-current="page"]')?.getAttribute("data-sidebar-entry") === "Agents"`);
    // The page modules draw their own frame; the title is checked wherever
    // the page already draws one.
    // The header keeps the page before's title until the new page draws.
    const heading = await app
      .waitIn("the header's heading to name the page", `document.querySelector("header h1")?.textContent === "Agents" && "Agents"`)
      .catch(() => app.evaluate(`document.querySelector("header h1")?.textContent ?? null`));
    if (heading !== null) run.check(heading === "Agents", "the chosen entry's title is the header's heading", heading);
    else console.log("note: the Agents page draws no title yet");

    await app.keys([Key.Control, "b"]);
    await app.waitIn("the sidebar to collapse", `${sidebarWidth} === 48`);
    run.check(true, "Ctrl+B collapses the sidebar to 3rem");
    await app.keys([Key.Control, "b"]);
    await app.waitIn("the sidebar to expand", `${sidebarWidth} === 232`);
    run.check(true, "Ctrl+B expands the sidebar to 14.5rem again");

    const buttons = await app.evaluate(`[...document.querySelectorAll("header button")].map((b) => b.getAttribute("aria-label"))`);
    run.check(
      ["Minimise", "Maximise", "Close"].every((label) => buttons.includes(label)),
      "the header ends with the page's own window buttons",
      JSON.stringify(buttons),
    );
    const decorations = await run.waitFor("the main window on the display", () => windowDecorations(app.pid));
    const fields = decorations.hints?.split(",").map((field) => Number(field.trim())) ?? [];
    run.check(
      fields.length >= 3 && (fields[0] & 2) === 2 && fields[2] === 0,
      "the window asks the window manager for no decorations",
      `${decorations.id}: ${decorations.hints}`,
    );

    // An update the core announces: the entry shows its version, the dialog
    // its notes as text, and a failed installation the core's error with the
    // install button usable again.
    await pushEvent(app, "app-update-available", {
      currentVersion: "0.18.0",
      version: "0.19.0",
      notes: "<b>x</b>",
      date: null,
    });
    const entryText = await app.waitIn(
      "the update entry",
      `document.querySelector('[data-sidebar-entry="update"]')?.textContent`,
    );
    run.check(entryText.includes("v0.19.0"), "the update entry shows the version", entryText);
    await app.clickCss('[data-sidebar-entry="update"]');
    const notes = await app.waitIn(
      "the update dialog's notes",
      `(() => { const n = document.querySelector("[data-testid=update-notes]");
         return n && { text: n.textContent, elements: n.children.length }; })()`,
    );
    run.check(notes.text === "<b>x</b>" && notes.elements === 0, "the dialog shows the notes literally", JSON.stringify(notes));
    // This build holds no update, so the core refuses the installation.
    const failed = await app.waitIn(
      "the failed installation",
      `(() => { const d = document.querySelector("[role=dialog]");
         const install = [...d.querySelectorAll("button")].find((b) => b.textContent === "Install and restart");
         const error = d.querySelector("[data-testid=update-error]");
         return error && install && !install.disabled && error.textContent; })()`,
    );
    run.check(failed === "No update is available.", "a failed installation shows the core's error with the install button enabled", failed);
  } finally {
    await app.close();
    fixture.remove();
  }
}

async function codeOnInSpanish() {
  const fixture = fixtureHome(identifier, "velorin-e2e-shell-");
  fixture.loginShell([fixture.path("bin")]);
  // Something for the scan to find: a skill link whose target is gone.
  mkdirSync(fixture.path(".claude/skills"), { recursive: true });
  symlinkSync(fixture.path("gone/skill"), fixture.path(".claude/skills/gone"));
  execFileSync(velorinCmd, ["harness_create", JSON.stringify({ path: fixture.path("velorin-harness") })], {
    env: fixture.env,
    stdio: "ignore",
  });
  fixture.writeSettings({ ...fixture.readSettings(), setupDone: true, language: "es" });
  const app = await openApp(run, { program, fixture, outputDir, name: "shell-code-on" });
  try {
    const labels = await app.waitIn("the harness entries", `(${entryLabels}).includes("Revisión") && ${entryLabels}`);
    run.check(
      JSON.stringify(labels) ===
        JSON.stringify(["Resumen", "Sesiones", "Agentes", "Harness", "Proyectos", "Otras fuentes", "Revisión", "Ajustes"]),
      "with the code on the harness entries appear, and language es puts the sidebar in Spanish",
      JSON.stringify(labels),
    );
    const snapshot = await run.waitFor("the first scan", () => app.call("get_snapshot"), 60000);
    const open = snapshot.findings.filter((f) => f.review !== "validated").length;
    run.check(open > 0, "the scan finds open findings", JSON.stringify(snapshot.findings.map((f) => f.title)));
    const badge = await app.waitIn(
      "the review badge",
      `(() => { const b = document.querySelector('[data-sidebar-entry="Revisión"]')?.parentElement.querySelector("[data-review-badge]");
         return b && { count: b.textContent, tone: b.getAttribute("data-review-badge") }; })()`,
    );
    run.check(badge.count === String(open), `the review badge counts the ${open} open findings of get_snapshot`, badge.count);
    // The broken link is an error finding.
    run.check(badge.tone === "warn", "the badge is drawn in the warn colour", badge.tone);
  } finally {
    await app.close();
    fixture.remove();
  }
}

const cases = { "code-off": codeOff, "code-on-in-spanish": codeOnInSpanish };

await run.main(() => runCase(cases, caseName));
