#!/usr/bin/env node
// The desktop application end to end, on a virtual display with a session
// bus of its own (run under window-session.sh, at 1280x800):
//
// 1. "--hidden" starts with the window unmapped; a second start exits 0,
//    the first keeps running and now shows its window at 1152x720
//    (90 % of the screen); SIGTERM ends it with 0.
// 2. Driven by WebKitWebDriver: the page comes from the program's own
//    scheme with its fonts, the content-security policy is in force, the
//    bridge answers through the permission table, and a second start exits
//    0 while the first keeps running. With a tray host on the bus, closing
//    the window hides it; once the tray host is gone, closing quits.
//
// 3. The sample notification of the Settings page reaches the notification
//    service on the bus (a stand-in that records what it is sent) with its
//    summary and body in English, then in Spanish.
//
// node desktop.mjs PROGRAM IDENTIFIER OUTPUT_DIR NOTIFICATION_SERVICE TRAY_HOST CASE
// (CASE: hidden-start for 1, driven-page for 2 and 3.)
// (OUTPUT_DIR receives a screenshot of the page and the programs' output.)
import { execFileSync, spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  realpathSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { KEEP_DRAWING, PAGE_CALL, STOP_DRAWING, WAIT_MS, alive, checkRun, childrenOf, commandOf, fixtureHome, sleep, startSession, startTrayHost } from "./lib/app.mjs";
import { runCase, scriptArgs } from "./lib/fixtures.mjs";
import { systemProgram } from "./lib/system-path.mjs";

const [program, identifier, outputDir, notifier, trayHost, caseName] = scriptArgs(
  "desktop.mjs PROGRAM IDENTIFIER OUTPUT_DIR NOTIFICATION_SERVICE TRAY_HOST CASE",
);
mkdirSync(outputDir, { recursive: true });

// A home of its own: the program never sees the real one.
const fixture = fixtureHome(identifier);
const { home, env } = fixture;

// Nothing here may hang the test run: after five minutes the run reports
// where it stood and ends the programs it started.
const checks = checkRun();
const { check, waitFor } = checks;
// Ends `child` should the run time out.
const endOnTimeout = (child) => child.on("exit", checks.onTimeout(() => child.kill("SIGKILL")));

// The page is loading once the instance has started its web process.
const hasWebProcess = (pid) => childrenOf(pid).some((child) => commandOf(child).endsWith("WebKitWebProcess"));


// The program's top-level windows titled "Velorin" with their size and
// whether they are mapped.
function mainWindows() {
  const tree = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8", timeout: 10000 });
  const windows = [];
  for (const line of tree.split("\n")) {
    const match = line.match(/^\s*(0x[0-9a-f]+) "Velorin": \("velorin" "Velorin"\)\s+(\d+)x(\d+)/);
    if (!match) continue;
    const info = execFileSync("xwininfo", ["-id", match[1]], { encoding: "utf8", timeout: 10000 });
    windows.push({
      id: match[1],
      width: Number(match[2]),
      height: Number(match[3]),
      viewable: /Map State: IsViewable/.test(info),
    });
  }
  return windows;
}
const shownWindow = () => mainWindows().find((w) => w.viewable && w.width > 100);

// Whether an X window of `window`'s size holds content of width x height:
// GTK draws the window's frame (its resize edges) itself, the same few
// pixels on every side.
const holdsContent = (window, width, height) => {
  const frame = window ? window.width - width : -1;
  return frame >= 0 && frame <= 16 && frame % 2 === 0 && window.height - height === frame;
};

function start(args) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  endOnTimeout(child);
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, exited, output: () => output };
}

async function secondStart() {
  const second = start([]);
  const outcome = await Promise.race([second.exited, sleep(WAIT_MS).then(() => null)]);
  if (!outcome) second.child.kill("SIGKILL");
  return outcome;
}

// --- 1. Hidden start, second start, exit request -----------------------------

async function hiddenStart() {
  const first = start(["--hidden"]);
  try {
    await waitFor("the hidden instance's page", () => hasWebProcess(first.child.pid));
    await sleep(1000);
    check(mainWindows().every((w) => !w.viewable), '"--hidden" leaves the main window unmapped',
      JSON.stringify(mainWindows()));

    const outcome = await secondStart();
    check(outcome && outcome.code === 0, "a second start exits with 0", JSON.stringify(outcome));
    check(alive(first.child.pid), "the first instance keeps running after the second start");

    const window = await waitFor("the main window", shownWindow).catch(() => null);
    check(window !== null, "the second start shows the first instance's window");
    check(holdsContent(window, 1152, 720),
      "the window opens at 90 % of a 1280x800 screen, 1152x720 inside its frame", JSON.stringify(window));

    first.child.kill("SIGTERM");
    const end = await Promise.race([first.exited, sleep(WAIT_MS).then(() => null)]);
    check(end && end.code === 0, "SIGTERM is an exit request that ends the program with 0",
      JSON.stringify(end));
  } finally {
    if (first.child.exitCode === null) first.child.kill("SIGKILL");
  }
  writeFileSync(join(outputDir, "hidden-start.log"), first.output());
}

// --- 2. The page, driven by WebKitWebDriver ----------------------------------

// Whether someone owns `name` on the session bus.
const ownedOnBus = (name) =>
  execFileSync(systemProgram("gdbus"), ["call", "--session", "--dest", "org.freedesktop.DBus",
    "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
  { env, encoding: "utf8", timeout: 10000 }).includes("true");
const kTrayHostName = "org.kde.StatusNotifierWatcher";

// Every script run in the page is prepended with PAGE_CALL (`call(cmd, args)`
// through the page's bridge).
async function drivenPage() {
  // A tray host on the bus from before the program starts: closing the
  // window then only hides it.
  const tray = await startTrayHost(checks, trayHost, env);
  const { driver, base, output: driverOutput, reply: created } = await startSession(checks, env, {
    alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: ["--automation"] } },
  });
  const request = async (method, path, body) => {
    checks.step = `asking the driver ${method} ${path}`;
    const response = await fetch(base + path, {
      method,
      signal: AbortSignal.timeout(60000),
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return (await response.json()).value;
  };
  let session;
  let appPid;
  try {
    session = created.sessionId;
    appPid = childrenOf(driver.pid).find((pid) => commandOf(pid) === program);
    for (const pid of childrenOf(driver.pid)) {
      checks.onTimeout(() => alive(pid) && process.kill(pid, "SIGKILL"));
    }
    const run = (script, args = []) =>
      request("POST", `/session/${session}/execute/async`, { script: PAGE_CALL + script, args });

    const url = await request("GET", `/session/${session}/url`);
    check(url === "velorin://localhost/", "the page is served from the program's own scheme", url);

    // The fonts the first frame waits for come from the embedded files.
    const page = await run(`
      const done = arguments[0];
      const root = document.getElementById("root");
      const settle = (tries) => {
        const logo = document.querySelector("#root aside img");
        const loaded = [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family);
        // The fonts start loading when text first uses them, which can be
        // after document.fonts.ready on a busy machine.
        const fontsIn = loaded.includes("Geist Variable") && loaded.includes("Geist Mono Variable");
        if ((!logo || !logo.complete || !fontsIn) && tries > 0) {
          return setTimeout(() => settle(tries - 1), 100);
        }
        done({
          title: document.title,
          loaded,
          geist: document.fonts.check('13px "Geist Variable"'),
          rootFont: getComputedStyle(document.documentElement).fontFamily,
          drawn: root.children.length > 0,
          logo: logo && logo.complete && logo.naturalWidth,
        });
      };
      document.fonts.ready.then(() => settle(250));`);
    check(page.title === "Velorin", "the page's title is Velorin", page.title);
    check(page.loaded.includes("Geist Variable") && page.loaded.includes("Geist Mono Variable"),
      "the Geist fonts are loaded from the embedded files", JSON.stringify(page.loaded));
    check(page.geist && page.rootFont.startsWith('"Geist Variable"'), "the page is set in Geist",
      page.rootFont);
    // (A new user's setup wizard draws the logo too, over the frame.)
    check(page.drawn && page.logo === 256,
      "the application frame is drawn with its logo", JSON.stringify(page));

    // The design tokens answer to the root element's marks only.
    const tokens = await run(`
      const done = arguments[0];
      const root = document.documentElement;
      const saved = [root.className, root.getAttribute("data-palette"), root.getAttribute("data-fonts")];
      const read = (names) => Object.fromEntries(names.map((n) => [n, getComputedStyle(root).getPropertyValue(n).trim()]));
      const names = ["--background", "--velorin-red", "--ring", "--chart-1", "--destructive"];
      const mark = (dark, palette, fonts) => {
        root.classList.toggle("dark", dark);
        root.setAttribute("data-palette", palette);
        root.setAttribute("data-fonts", fonts);
      };
      mark(true, "slate", "geist");
      const darkSlate = read(names);
      mark(false, "neutral", "geist");
      const lightNeutral = read(names);
      mark(false, "warm", "inter");
      const lightWarm = read(names);
      const mono = document.createElement("span");
      mono.className = "font-mono";
      document.body.appendChild(mono);
      const interFonts = { sans: getComputedStyle(root).fontFamily, mono: getComputedStyle(mono).fontFamily };
      mono.remove();
      root.className = saved[0];
      root.setAttribute("data-palette", saved[1]);
      root.setAttribute("data-fonts", saved[2]);
      done({ darkSlate, lightNeutral, lightWarm, interFonts });`);
    const same = (actual, expected) =>
      Object.keys(expected).length === Object.keys(actual).length &&
      Object.entries(expected).every(([key, value]) => actual[key] === value);
    check(same(tokens.darkSlate, {
      "--background": "#16171b", "--velorin-red": "#6e79d6", "--ring": "#7c86e8",
      "--chart-1": "oklch(72% .14 275)", "--destructive": "#eb5757",
    }), "dark slate takes slate's dark values and the base chart colours", JSON.stringify(tokens.darkSlate));
    check(same(tokens.lightWarm, {
      "--background": "#f5f4f1", "--velorin-red": "#b4412f", "--ring": "#b84c37",
      "--chart-1": "oklch(56% .19 275)", "--destructive": "oklch(57.7% .245 27.325)",
    }), "going back from neutral to warm leaves no neutral value", JSON.stringify(tokens.lightWarm));
    check(tokens.lightNeutral["--background"] === "#fafafa", "light neutral overrides the base",
      JSON.stringify(tokens.lightNeutral));
    check(tokens.interFonts.sans.startsWith('"Inter Variable"') &&
        tokens.interFonts.mono.startsWith('"Geist Mono Variable"'),
      "under the Inter fonts the mono text stays Geist Mono", JSON.stringify(tokens.interFonts));

    // The policy arrives with the page: no request leaves for the network
    // and no injected inline script runs.
    const policy = await run(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      const inline = document.createElement("script");
      inline.textContent = "window.__inlineRan = true;";
      document.body.appendChild(inline);
      fetch("http://127.0.0.1:9/").then(
        () => done({ fetched: true, violations, inlineRan: !!window.__inlineRan }),
        () => setTimeout(() => done({ fetched: false, violations, inlineRan: !!window.__inlineRan }), 100));`);
    check(!policy.fetched && policy.violations.includes("connect-src"),
      "a request to another address is refused by connect-src", JSON.stringify(policy));
    check(!policy.inlineRan && policy.violations.includes("script-src-elem"),
      "an inline script is refused by script-src", JSON.stringify(policy));

    // The bridge, as the page's transport uses it.
    const bridge = await run(`
      const done = arguments[0];
      const invoke = (cmd, args) =>
        call(cmd, args).then((m) => (m.ok ? { ok: JSON.parse(m.value) } : { error: m.error }));
      (async () => done({
        handlerHidden: !(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velorin),
        maximized: await invoke("window:is_maximized"),
        listen: await invoke("event:listen", { event: "scan-finished" }),
        unlistenNoIds: [
          await invoke("event:unlisten", { event: "scan-finished", id: -1 }),
          await invoke("event:unlisten", { event: "scan-finished", id: 1e300 }),
          await invoke("event:unlisten", { event: "scan-finished", id: 0.5 }),
        ],
        clipboardWrite: await invoke("clipboard:write_text", { text: "copied" }),
        clipboardRead: await invoke("clipboard:read_text"),
        setSize: await invoke("window:set_size", { width: 10, height: 10 }),
        unknown: await invoke("no_such_command"),
        autostartBefore: await invoke("autostart:is_enabled"),
        autostartEnable: await invoke("autostart:enable"),
        autostartAfter: await invoke("autostart:is_enabled"),
        appInfo: await invoke("app_info"),
      }))();`);
    check(bridge.handlerHidden, "the page's own world has no message handler");
    check(bridge.maximized.ok === false, "window:is_maximized answers false", JSON.stringify(bridge.maximized));
    check(typeof bridge.listen.ok === "number", "event:listen gives a listener id", JSON.stringify(bridge.listen));
    check(bridge.unlistenNoIds.every((r) => r.ok === null),
      "event:unlisten with a number that no listen gave answers null", JSON.stringify(bridge.unlistenNoIds));
    check(bridge.clipboardWrite.ok === null, "writing text to the clipboard is allowed",
      JSON.stringify(bridge.clipboardWrite));
    check(bridge.clipboardRead.error === "clipboard:read_text is not allowed on window main",
      "reading the clipboard is refused", JSON.stringify(bridge.clipboardRead));
    check(bridge.setSize.error === "window:set_size is not allowed on window main",
      "setting the window's size is refused", JSON.stringify(bridge.setSize));
    check(bridge.unknown.error === "command no_such_command not found",
      "an unknown command is rejected with a plain error string", JSON.stringify(bridge.unknown));
    const entryPath = join(home, ".config", "autostart", `${identifier}.desktop`);
    let entry = "";
    try {
      entry = readFileSync(entryPath, "utf8");
    } catch {
      // checked below
    }
    check(bridge.autostartBefore.ok === false && bridge.autostartEnable.ok === null &&
        bridge.autostartAfter.ok === true && entry.includes(`Exec="${realpathSync(program)}" --hidden\n`),
      "start at login writes an autostart entry that starts the program hidden",
      JSON.stringify({ bridge: [bridge.autostartBefore, bridge.autostartEnable, bridge.autostartAfter], entry }));
    const disabled = await run(`
      const done = arguments[0];
      call("autostart:disable").then(done);`);
    check(disabled.ok === true && !existsSync(entryPath), "turning start at login off removes the entry",
      JSON.stringify(disabled));

    const info = bridge.appInfo.ok;
    check(info && info.version === "0.18.0" && info.configDir === join(home, ".config", identifier) &&
        info.testing === (identifier !== "dev.velorin.app"),
      "app_info answers from the core", JSON.stringify(bridge.appInfo));

    // Events from the core reach the page in order, beside the reply of the
    // command that caused them.
    const scan = await run(`
      const done = arguments[0];
      const seen = [];
      window.addEventListener("velorin:message", (event) => {
        const message = readMessage(event.detail);
        if (message.kind === "event") seen.push({ name: message.name, payload: JSON.parse(message.payload) });
      });
      (async () => {
        await call("event:listen", { event: "scan-started" });
        await call("event:listen", { event: "scan-finished" });
        const reply = await call("scan");
        const settle = (tries) => seen.some((e) => e.name === "scan-finished" &&
            e.payload.scannedAt === JSON.parse(reply.value || "{}").scannedAt) || tries === 0
          ? done({ reply, seen }) : setTimeout(() => settle(tries - 1), 100);
        settle(250);
      })();`);
    const names = scan.seen.map((e) => e.name);
    // A background scan may come first; the command's scan is the last one.
    const finished = scan.seen.findLast((e) => e.name === "scan-finished");
    const replied = scan.reply.ok ? JSON.parse(scan.reply.value) : null;
    check(names.lastIndexOf("scan-started") >= 0 &&
        names.lastIndexOf("scan-started") < names.lastIndexOf("scan-finished"),
      "a scan's events arrive in order: scan-started, then scan-finished", JSON.stringify(names));
    check(replied && finished && finished.payload.scannedAt === replied.scannedAt,
      "the scan's reply and its scan-finished event carry the same Snapshot",
      JSON.stringify({ reply: scan.reply.ok ? "ok" : scan.reply, finished: !!finished }));

    // The sample notification, in both languages, as the service receives it.
    const record = join(home, "notifications.txt");
    const service = spawn(notifier, [record], { env, stdio: ["ignore", "pipe", "inherit"] });
    endOnTimeout(service);
    let serviceOutput = "";
    service.stdout.on("data", (d) => (serviceOutput += d));
    try {
      await waitFor("the notification service", () => serviceOutput.includes("ready"));
      const sent = await run(`
        const done = arguments[0];
        (async () => {
          const english = await call("test_notification");
          const held = JSON.parse((await call("get_settings")).value);
          const spanishSaved = await call("save_settings", { settings: { ...held, language: "es" } });
          const spanish = await call("test_notification");
          const restored = await call("save_settings", { settings: held });
          done({ english, spanishSaved: spanishSaved.ok, spanish, restored: restored.ok });
        })();`);
      check(sent.english.ok && sent.english.value === "null" && sent.spanish.ok &&
          sent.spanish.value === "null" && sent.spanishSaved && sent.restored,
        "test_notification answers null once the service accepted it, in either language", JSON.stringify(sent));
      const received = existsSync(record) ? readFileSync(record, "utf8") : "";
      check(received ===
          "Claude Code · weekly budget\t22% left · resets Sun 08:00\n" +
          "Claude Code · presupuesto semanal\tQueda el 22% · se reinicia dom 08:00\n",
        "the notification service receives the sample's exact summary and body", JSON.stringify(received));
    } finally {
      service.kill("SIGTERM");
    }

    await request("POST", `/session/${session}/execute/sync`, { script: KEEP_DRAWING, args: [] });
    const shot = await request("GET", `/session/${session}/screenshot`);
    await request("POST", `/session/${session}/execute/sync`, { script: STOP_DRAWING, args: [] });
    writeFileSync(join(outputDir, "page.png"), Buffer.from(shot, "base64"));

    const window = shownWindow();
    const inner = await run("arguments[arguments.length - 1]([window.innerWidth, window.innerHeight]);");
    check(inner[0] === 1152 && inner[1] === 720 && holdsContent(window, 1152, 720),
      "the driven window's page is 1152x720", JSON.stringify({ window, inner }));

    // The tray icon carries its tooltip as its title. The first background
    // scan may already have ended: with the harness code off it leaves the
    // plain "Velorin".
    const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", timeout: 10000 });
    const trayTitles = tree
      .split("\n")
      .map((line) => line.match(/^\s*0x[0-9a-f]+ "([^"]*)": \("([^"]*)" "[^"]*"\)/))
      .filter((m) => m && m[2] === identifier)
      .map((m) => m[1]);
    check(trayTitles.length === 1 && ["Velorin — scanning…", "Velorin"].includes(trayTitles[0]),
      "the tray icon shows its tooltip: scanning before the first scan, plain after it",
      JSON.stringify(trayTitles));

    // The window cannot be made smaller than 900x600.
    await request("POST", `/session/${session}/window/rect`, { width: 500, height: 400 });
    const small = await waitFor("the window to settle at its minimum", () => {
      const window = shownWindow();
      return holdsContent(window, 900, 600) && window;
    }).catch(() => shownWindow());
    const smallInner = await run("arguments[arguments.length - 1]([window.innerWidth, window.innerHeight]);");
    check(smallInner[0] === 900 && smallInner[1] === 600 && holdsContent(small, 900, 600),
      "a smaller window size stops at the minimum, 900x600", JSON.stringify({ small, smallInner }));

    const outcome = await secondStart();
    check(outcome && outcome.code === 0, "a second start beside the driven instance exits with 0",
      JSON.stringify(outcome));
    const after = await request("GET", `/session/${session}/url`);
    check(after === "velorin://localhost/" && appPid && alive(appPid),
      "the first instance keeps running after the second start", String(after));

    // Closing only hides the window; it comes back with the page as it was.
    const closed = await run(`
      const done = arguments[0];
      window.__keptAcrossClose = 42;
      call("window:close").then(done);`);
    check(closed.ok === true, "window:close is allowed", JSON.stringify(closed));
    const hidden = await waitFor("the window to hide", () => !shownWindow()).catch(() => false);
    check(hidden && alive(appPid), "closing the window hides it and the program keeps running");
    const reopened = await secondStart();
    const shown = await waitFor("the window to come back", shownWindow).catch(() => null);
    const kept = await run("arguments[0](window.__keptAcrossClose)");
    check(reopened && reopened.code === 0 && shown && kept === 42,
      "a second start shows the hidden window again with the page's state unchanged",
      JSON.stringify({ reopened, shown, kept }));

    // Without a tray host nothing could show the window again or quit:
    // closing it ends the program, through the quit (no session runs, so
    // it asks nothing).
    tray.stop();
    await waitFor("the tray host to leave the bus", () => !ownedOnBus(kTrayHostName));
    await run(`const done = arguments[0]; call("window:close").then(done);`).catch(() => null);
    const ended = await waitFor("the program to end", () => !alive(appPid)).catch(() => false);
    check(ended, "with no tray host on the bus, closing the window ends the program");
  } finally {
    tray.stop();
    if (session) await request("DELETE", `/session/${session}`).catch(() => {});
    if (appPid && alive(appPid)) {
      process.kill(appPid, "SIGTERM");
      await waitFor("the driven instance to end", () => !alive(appPid)).catch(() => {});
    }
    driver.kill("SIGTERM");
    writeFileSync(join(outputDir, "driver.log"), driverOutput());
  }
}

await checks.main(async () => {
  try {
    await runCase({ "hidden-start": hiddenStart, "driven-page": drivenPage }, caseName);
  } finally {
    fixture.remove();
  }
});
