// Set-up the end-to-end checks share: their arguments, a fake claude in a
// fixture home, and velorin-cmd run in one.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";

// The script's arguments as `usage` ("name.mjs ARG ARG ...") names them, in
// that order; a missing one prints the usage and ends the process with
// status 2.
export function scriptArgs(usage) {
  const count = usage.split(" ").length - 1;
  const values = process.argv.slice(2, 2 + count);
  if (values.length < count || values.some((value) => !value)) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return values;
}

// Runs the case of `cases` (names and async functions) that `name` names: a
// script whose cases are checks of their own, each in a window session of
// its own, so that they run side by side. An unknown name fails.
export async function runCase(cases, name) {
  if (!Object.hasOwn(cases, name)) throw new Error(`no case "${name}" (the cases: ${Object.keys(cases).join(", ")})`);
  await cases[name]();
}

// Scenario lines of the fake agent as claude 2.1.3, signed in as
// ana@example.com.
export const signedInClaude = [
  "when claude --version",
  "stdout 2.1.3 (Claude Code)\\n",
  "when claude auth status",
  'stdout {"loggedIn": true, "email": "ana@example.com"}\\n',
];

// Scenario lines of the fake agent as codex's app-server, as the quota
// reader talks to it: the handshake, then the codex limit's two windows
// (`primary`, `secondary`: usedPercent, windowDurationMins, resetsAt) and the
// account request's `result`.
export function codexAppServer(primary, secondary, accountResult) {
  const limits = { id: 2, result: { rateLimitsByLimitId: { codex: { limitId: "codex", primary, secondary } } } };
  return [
    "when codex -c approval_policy=never -c features.plugins=false -s read-only -a never app-server",
    "read-line",
    'stdout {"id":1,"result":{"userAgent":"codex/0.50"}}\\n',
    "read-line",
    "read-line",
    `stdout ${JSON.stringify(limits)}\\n`,
    "read-line",
    `stdout ${JSON.stringify({ id: 3, result: accountResult })}\\n`,
  ];
}

// The fake agent as claude in ~/.local/bin, answering the version and
// sign-in probes (2.1.3, signed in as ana@example.com) and recording its
// runs in .fixture/runs. The login shell finds no tool of this machine.
export function fakeClaudeInLocalBin(fixture, fakeAgent) {
  mkdirSync(fixture.path(".local/bin"), { recursive: true });
  symlinkSync(fakeAgent, fixture.path(".local/bin/claude"));
  mkdirSync(fixture.path(".fixture/empty-bin"), { recursive: true });
  fixture.loginShell([fixture.path(".fixture/empty-bin")]);
  fixture.env.VELORIN_FAKE_SCENARIO = fixture.write(".fixture/scenario", [...signedInClaude, ""].join("\n"));
  fixture.env.VELORIN_FAKE_RECORD = fixture.path(".fixture/runs");
}

// Runs `velorin-cmd COMMAND JSON` with the fixture's environment (and `env`
// added) and returns its output; fails with that output unless it exits 0.
export function runVelorinCmd(velorinCmd, fixture, command, args, env = {}) {
  const result = spawnSync(velorinCmd, [command, JSON.stringify(args)], {
    env: { ...fixture.env, ...env },
    encoding: "utf8",
  });
  if (result.status !== 0) throw new Error(`velorin-cmd ${command}: ${result.stdout}${result.stderr}`);
  return result.stdout;
}

// Makes `folder` of the fixture home a git repository on branch main whose
// one commit holds what the folder holds now.
export function commitFolder(fixture, folder) {
  const git = (...args) =>
    execFileSync("git", ["-C", folder, "-c", "user.name=Test", "-c", "user.email=test@example.invalid", ...args], {
      env: fixture.env,
      stdio: "ignore",
    });
  git("init", "-q", "-b", "main");
  git("add", ".");
  git("commit", "-q", "-m", "first");
}
