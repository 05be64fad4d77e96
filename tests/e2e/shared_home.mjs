#!/usr/bin/env node
// The window and velorin-cmd on one home at once, driven by WebKitWebDriver
// in a fixture home whose login shell finds a fake claude
// (tests/support/fake-agent):
//
// 1. With the window open on its own project, velorin-cmd adds a second
//    project with a session and changes the theme to dark.
// 2. The window lists that project and its session and shows the dark
//    theme, without being asked to look.
// 3. A New session in the window and a settings save from its page keep
//    what velorin-cmd wrote: sessions.json holds both projects and both
//    sessions, and settings.json the dark theme beside the page's change.
//
// node shared_home.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD FAKE_AGENT
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { alive, checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { commitFolder, runVelorinCmd, scriptArgs } from "./lib/fixtures.mjs";
import { addFirstProject, openNewSession, recordingClaude, sessionsHome } from "./lib/sessions.mjs";

const [program, identifier, outputDir, velorinCmd, fakeAgent] = scriptArgs(
  "shared_home.mjs PROGRAM IDENTIFIER OUTPUT_DIR VELORIN_CMD FAKE_AGENT",
);
mkdirSync(outputDir, { recursive: true });

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-shared-home-");

const agents = recordingClaude(fixture, fakeAgent);
const repo = sessionsHome(fixture);
const other = fixture.path("work/other");
fixture.write("work/other/README.md", "other\n");
commitFolder(fixture, other);

// The reply of a velorin-cmd run (its last line, "ok ..."), as a value.
const velorin = (command, args) => {
  const lines = runVelorinCmd(velorinCmd, fixture, command, args).trim().split("\n");
  return JSON.parse(lines.at(-1).replace(/^ok /, ""));
};
const sessionsFile = () => JSON.parse(readFileSync(join(fixture.dataFolder, "sessions", "sessions.json"), "utf8"));
const settingsFile = () => JSON.parse(readFileSync(join(fixture.configFolder, "settings.json"), "utf8"));
const spaceNames = `[...document.querySelectorAll("[data-space]")].map((e) => e.querySelector("button span.truncate")?.textContent)`;

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "shared-home" });
  try {
    await addFirstProject(app, repo);
    run.check(sessionsFile().spaces["space-1"]?.path === repo, "the window's project is space-1");

    // 1. velorin-cmd beside the window, from its own copy of the files.
    const space = velorin("spaces_add", { path: other });
    const session = velorin("sessions_create", { spaceId: space.id, agent: "claude", cwd: other });
    const settings = velorin("get_settings", {});
    velorin("save_settings", { settings: { ...settings, theme: "dark" } });
    run.check(space.id === "space-2" && session.id === "session-3", "velorin-cmd's ids follow the window's",
      `${space.id} ${session.id}`);

    // 2. The window follows.
    await app.waitIn("velorin-cmd's project in the list", `${spaceNames}.includes("other")`);
    await app.waitIn("velorin-cmd's session in the list", `!!document.querySelector('[data-session="${session.id}"]')`);
    await app.waitIn("the dark theme", 'document.documentElement.classList.contains("dark")');

    // 3. The window's own changes keep velorin-cmd's.
    await openNewSession(app, "repo");
    await app.waitCss("#new-session-agent");
    await app.clickText("Start session", "button");
    await app.waitIn("the agent's output", 'document.querySelector("[data-terminal] .xterm-rows")?.textContent.includes("READY")');
    run.check(agents.runs().length === 1, "the window's session started its agent");
    const db = sessionsFile();
    run.check(
      JSON.stringify(Object.keys(db.spaces).sort()) === '["space-1","space-2"]' &&
        JSON.stringify(Object.keys(db.sessions).sort()) === '["session-3","session-4"]' &&
        db.nextId === 5,
      "sessions.json holds both projects and both sessions after the window's New session",
      JSON.stringify(db),
    );

    await app.clickText("Settings", "aside button");
    await app.waitCss("#notify-quota");
    await app.clickCss("#notify-quota");
    await app.waitIn("the quota switch off", 'document.getElementById("notify-quota")?.getAttribute("aria-checked") === "false"');
    await run.waitFor("the page's save in settings.json", () => settingsFile().notify.quota === false);
    const saved = settingsFile();
    run.check(saved.theme === "dark", "the page's save keeps velorin-cmd's dark theme", JSON.stringify(saved));
    run.check(await app.evaluate('document.documentElement.classList.contains("dark")'), "the window still shows the dark theme");
  } finally {
    await app.close();
    for (const pid of agents.pids()) if (alive(pid)) process.kill(pid, "SIGKILL");
    fixture.remove();
  }
});
