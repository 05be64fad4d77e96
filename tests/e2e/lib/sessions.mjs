// Set-up the Sessions page's checks share: a fake claude that records its
// runs and terminal input, the first project and the New session dialog, and
// floods of numbered lines with what the emulator's lines say about them.
import { existsSync, mkdirSync, readFileSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { commitFolder } from "./fixtures.mjs";

// The fake agent (tests/support/fake-agent) as claude on the login shell's
// path: it answers the version probe, prints READY in a session and records
// its runs and its raw terminal input as hex. With `codex`, it is installed
// as codex too (answering only the version probe), so two agents are
// installed, claude first. Returns readers of that record.
export function recordingClaude(fixture, fakeAgent, { codex = false } = {}) {
  const bin = fixture.path("bin");
  mkdirSync(bin, { recursive: true });
  symlinkSync(fakeAgent, join(bin, "claude"));
  if (codex) symlinkSync(fakeAgent, join(bin, "codex"));
  fixture.loginShell([bin, fixture.systemBin]);
  const record = fixture.path("agent-record");
  fixture.env.VELORIN_FAKE_RECORD = record;
  fixture.env.VELORIN_FAKE_SCENARIO = fixture.write(
    "scenario",
    [
      "when claude --version",
      "stdout 2.1.3 (Claude Code)\\n",
      "when claude --session-id ...",
      "stdout READY\\r\\n",
      "hex-input",
      ...(codex ? ["when codex --version", "stdout codex-cli 0.50.0\\n"] : []),
    ].join("\n") + "\n",
  );
  const fields = () =>
    (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []).map((line) => line.split("\t"));
  // Each session's start: ["run", pid, folder, ..., arguments].
  const runs = () => fields().filter((entry) => entry[0] === "run" && entry[4] === "--session-id");
  return {
    runs,
    pids: () => runs().map((entry) => Number(entry[1])),
    // Everything the agents read from their terminals, as hex.
    input: () =>
      fields()
        .filter((entry) => entry[0] === "input")
        .map((entry) => entry[2])
        .join(""),
  };
}

// A claude of the check's own: a shell script that answers the version probe
// and otherwise runs `lines`, found on the login shell's path beside the
// system's tools. Returns its path.
export function scriptedClaude(fixture, lines) {
  mkdirSync(fixture.path("bin"), { recursive: true });
  const claude = fixture.write(
    "bin/claude",
    ["#!/bin/sh", 'if [ "$1" = --version ]; then echo "2.1.3 (Claude Code)"; exit 0; fi', ...lines].join("\n") + "\n",
    0o755,
  );
  fixture.loginShell([fixture.path("bin"), "/usr/local/bin", "/usr/bin", "/bin"]);
  return claude;
}

// The settings of a set-up program with no project roots, in English, and a
// git checkout work/repo whose one commit holds `file`. Returns the
// checkout's path.
export function sessionsHome(fixture, file = "README.md") {
  fixture.writeSettings({ velorinCode: false, setupDone: true, roots: [], language: "en" });
  const repo = fixture.path("work/repo");
  fixture.write(`work/repo/${file}`, "hello\n");
  commitFolder(fixture, repo);
  return repo;
}

// On the Sessions page of a program with no projects yet: adds `folder`
// through the Add project dialog, as many times as `times` says.
export async function addFirstProject(app, folder, times = 1) {
  await app.clickText("Sessions", "nav button");
  await app.waitText("No projects yet");
  for (let i = 0; i < times; i++) {
    await app.clickCss('button[aria-label="Add project"]');
    await app.type(await app.waitCss("#add-project-path"), folder);
    await app.clickCss('[role="dialog"] button[type="submit"]');
    await app.waitIn("the dialog to close", '!document.querySelector("#add-project-path")');
  }
}

// The New session button of the project `name`.
export const newSessionButton = (name = "repo") => `button[aria-label="New session in ${name}"]`;

// Opens the New session dialog of project `name` once its button is enabled
// and waits until the dialog has listed the checkouts.
export async function openNewSession(app, name = "repo") {
  const button = newSessionButton(name);
  await app.waitIn("the New session button", `!document.querySelector(${JSON.stringify(button)})?.disabled`);
  await app.clickCss(button);
  await app.waitIn("the checkouts", 'document.querySelector("#new-session-checkout")?.value');
}

// A script for the page: how many session terminals have drawn the line
// `marker`, and how many lines each of those keeps.
export const fullTerminals = (marker) => `(() => {
  const boxes = [...document.querySelectorAll("[data-terminal]")].filter((e) => e.terminalLines);
  const full = boxes.map((e) => e.terminalLines()).filter((lines) => lines.some((l) => l === ${JSON.stringify(marker)}));
  return { full: full.length, kept: full.map((lines) => lines.length) };
})()`;

// --- floods of numbered lines ---------------------------------------------------

// Lines of 72 characters (7 digits, a blank, 64 x), narrower than the
// terminal, so each is one row of the emulator; 73 bytes with the line feed.
export const FLOOD_LINE_BYTES = 73;
const FILL = "x".repeat(64);
const floodLine = (n) => `${String(n).padStart(7, "0")} ${FILL}`;

// The text of lines `from` to `to`, each ended by a line feed.
export function floodText(from, to) {
  const parts = [];
  for (let n = from; n <= to; n++) parts.push(floodLine(n) + "\n");
  return parts.join("");
}

// A script for the page: what the session terminal's lines say about the
// flood, or null before there is a terminal. Numbered lines must follow each
// other: `gap` is the first pair that does not; `after` is the first other
// line after the last numbered one. `extra` is an expression whose object's
// members are added to the answer.
export const floodSample = (extra = "{}") => `(() => {
  const box = [...document.querySelectorAll("[data-terminal]")].find((e) => e.terminalLines);
  if (!box) return null;
  const lines = box.terminalLines();
  let first = null, last = null, gap = null, count = 0, after = null;
  for (let i = 0; i < lines.length; i++) {
    const match = /^(\\d{7}) x{64}$/.exec(lines[i]);
    if (!match) {
      if (last !== null && after === null && lines[i] !== "") after = lines[i];
      continue;
    }
    const n = Number(match[1]);
    if (last !== null && n !== last + 1 && gap === null) gap = [last, n];
    if (first === null) first = n;
    last = n;
    after = null;
    count++;
  }
  return { first, last, gap, count, after, ...(${extra}) };
})()`;
