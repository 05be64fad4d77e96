// What every end-to-end check of the desktop application shares: a run that
// reports its checks and can never hang, a fixture home in a temporary
// folder, and the program started and driven by WebKitWebDriver. The checks
// run under e2e/window-session.sh: a display and a session bus of their own.
import { spawn } from "node:child_process";
import {
  chmodSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { BASE_PROGRAMS, linkSystemPrograms, systemProgram } from "./system-path.mjs";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The bound of a wait for a condition: what a loaded 2-core machine needs.
// A wait whose condition holds returns at once, so on an idle machine the
// bound costs nothing.
export const WAIT_MS = 60000;

// --- the run ---------------------------------------------------------------

// One run of checks. Nothing may hang the test run: after `timeoutMs` the run
// says where it stood, ends every program it started and fails (ctest's
// own time-out for a check, in tests/CMakeLists.txt, is a minute longer).
export function checkRun(timeoutMs = 300000) {
  const state = { step: "starting", passes: 0, failures: 0 };
  const cleanups = new Set();
  const watchdog = setTimeout(() => {
    console.log(`FAILED: timed out while ${state.step}`);
    for (const cleanup of cleanups) cleanup();
    console.log(`${state.passes} passed, ${state.failures + 1} failed`);
    process.exit(1);
  }, timeoutMs);

  const run = {
    set step(text) {
      state.step = text;
    },
    get step() {
      return state.step;
    },
    check(condition, what, detail = "") {
      state.step = `after checking that ${what}`;
      if (condition) {
        state.passes++;
        console.log(`ok: ${what}`);
      } else {
        state.failures++;
        console.log(`FAILED: ${what}${detail ? ` (${detail})` : ""}`);
      }
      return condition;
    },
    // Polls `probe` until it gives a true value, which it returns. The
    // pause between polls starts short, as most conditions hold within a
    // few frames, and grows to a fifth of a second, so that a long wait
    // does not keep the page or the machine busy answering.
    async waitFor(what, probe, timeoutMs = WAIT_MS) {
      state.step = `waiting for ${what}`;
      const end = Date.now() + timeoutMs;
      for (let pause = 20; ; pause = Math.min(pause * 2, 200)) {
        const value = await probe();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(pause);
      }
    },
    // `cleanup` runs if the run times out; the returned function forgets it.
    onTimeout(cleanup) {
      cleanups.add(cleanup);
      return () => cleanups.delete(cleanup);
    },
    // Runs `body`, counts an exception as a failure, and ends the process.
    async main(body) {
      try {
        await body();
      } catch (error) {
        state.failures++;
        console.log(`FAILED: ${state.step}: ${error.stack ?? error}`);
      }
      clearTimeout(watchdog);
      console.log(`${state.passes} passed, ${state.failures} failed`);
      process.exit(state.failures === 0 && state.passes > 0 ? 0 : 1);
    },
  };
  return run;
}

// --- processes ---------------------------------------------------------------

export function childrenOf(pid) {
  const out = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // the process is gone
  }
  return out;
}

export const descendantsOf = (pid) => childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);

export const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
  } catch {
    return "";
  }
};

// The fields of /proc/<pid>/stat after the program's name, which may hold
// spaces and parentheses: [0] is the state, [1] the parent, [11] and [12]
// the user and system time in clock ticks. Empty when the process is gone.
export const statFields = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  } catch {
    return [];
  }
};

// Whether process `pid` still runs. A process that has ended but is not
// reaped yet counts as ended: an orphan (a helper or an agent whose program
// is gone) stays a zombie until the machine's init gets to it, which may
// take a second or more.
export const alive = (pid) => {
  const state = statFields(pid)[0];
  return state !== undefined && state !== "Z" && state !== "X";
};

// The processes on the machine whose program is `path` (by /proc/<pid>/exe
// or the first word of their command line).
export function processesOf(path) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    if (commandOf(entry) === path) out.push(Number(entry));
  }
  return out;
}

// A tray host on the session bus (tests/support/fake-tray-host), as a
// desktop with a tray has: with one, closing the window hides it instead of
// quitting. Resolves once it owns its name; `stop()` ends it, which gives the
// name up.
export async function startTrayHost(run, program, env) {
  const host = spawn(program, [], { env, stdio: ["ignore", "pipe", "inherit"] });
  const forget = run.onTimeout(() => host.kill("SIGKILL"));
  let output = "";
  host.stdout.on("data", (d) => (output += d));
  await run.waitFor("the tray host", () => output.includes("ready"));
  return {
    stop() {
      forget();
      if (host.exitCode === null) host.kill("SIGTERM");
    },
  };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether process `pid` itself holds a socket listening on TCP `port`: the
// listening sockets of /proc/net/tcp on that port against the process's
// open files.
export function listensOn(pid, port) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  try {
    const sockets = readFileSync("/proc/net/tcp", "utf8")
      .split("\n")
      .slice(1)
      .map((line) => line.trim().split(/\s+/))
      .filter((fields) => fields[1]?.endsWith(hex) && fields[3] === "0A")
      .map((fields) => `socket:[${fields[9]}]`);
    if (sockets.length === 0) return false;
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return sockets.includes(readlinkSync(`/proc/${pid}/fd/${fd}`));
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// Starts WebKitWebDriver in `env` on a free loopback port and waits until it
// listens there itself. A port found free can be taken by another check
// before the driver binds it: the driver then exits, and another port is
// tried. Only the driver's own socket counts as ready, never another
// program's answer on that port. Resolves with { driver, port, base,
// output() } (the driver's output so far).
export async function startDriver(run, env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawn(systemProgram("WebKitWebDriver"), [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    driver.stdout.on("data", (d) => (output += d));
    driver.stderr.on("data", (d) => (output += d));
    const forget = run.onTimeout(() => driver.kill("SIGKILL"));
    driver.on("exit", forget);
    const listening = await run.waitFor(`the driver on port ${port}`, () =>
      driver.exitCode !== null || driver.signalCode !== null ? "exited" : listensOn(driver.pid, port) && "ready",
    );
    if (listening === "ready") return { driver, port, base: `http://127.0.0.1:${port}`, output: () => output };
    if (attempt === 5) throw new Error(`the driver did not start: ${output}`);
  }
}

// What the started program prints when the port its driver chose for it is
// already taken.
const PORT_TAKEN = "Failed to start remote inspector server";

// Starts a driver (startDriver) and asks it for a session with
// `capabilities`; resolves with the driver's { driver, port, base, output }
// and `reply`, the driver's answer (its `value`). The driver chooses the
// port on which the program it starts must answer it by binding a free one
// and letting it go; any program on the machine may bind that port before
// the started program does, which then says so at once while the driver
// would wait out its minute. The session is then asked again of a new
// driver, up to three times. A driver that answers with no session or not
// at all fails with its output, the program's among it.
export async function startSession(run, env, capabilities, patienceMs = WAIT_MS) {
  for (let attempt = 1; ; attempt++) {
    const started = await startDriver(run, env);
    run.step = "asking the driver for a session";
    const asked = fetch(`${started.base}/session`, {
      method: "POST",
      signal: AbortSignal.timeout(patienceMs),
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ capabilities }),
    })
      .then((response) => response.json())
      .then(
        (body) => ({ reply: body.value }),
        (error) => ({ error }),
      );
    let answered = false;
    const portTaken = (async () => {
      while (!answered && !started.output().includes(PORT_TAKEN)) await sleep(50);
      return { taken: !answered };
    })();
    const outcome = await Promise.race([asked, portTaken]);
    answered = true;
    let why = null;
    if (outcome.taken) why = "the port the driver chose for the program was taken, three times over";
    else if (outcome.error) why = outcome.error.message;
    else if (!outcome.reply?.sessionId) why = JSON.stringify(outcome.reply ?? null);
    if (!why) return { ...started, reply: outcome.reply };
    // The driver and what it started end here, whatever comes next.
    for (const pid of descendantsOf(started.driver.pid)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // it has ended already
      }
    }
    started.driver.kill("SIGKILL");
    if (outcome.taken && attempt < 3) {
      console.log(`note: the port the driver chose was taken; asking a new driver (attempt ${attempt + 1})`);
      continue;
    }
    throw new Error(`the driver started no session: ${why}\n--- the driver's output:\n${started.output()}`);
  }
}

// --- the fixture home ----------------------------------------------------

// A home of its own in a temporary folder: the program never sees the real
// one. `identifier` names the program's folders (the build's identifier).
// PATH is `systemBin`, a folder of the fixture with links to a few system
// programs (system-path.mjs); the login shell answers that folder until a
// check gives it others; the tool search's system folders (/usr/local/bin
// and the like) are an empty folder of the fixture.
export function fixtureHome(identifier, prefix = "velorin-e2e-") {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const systemBin = linkSystemPrograms(join(home, ".fixture/system-bin"), BASE_PROGRAMS);
  const systemTools = join(home, ".fixture/system-tools");
  mkdirSync(systemTools, { recursive: true });
  const env = {
    ...process.env,
    PATH: systemBin,
    VELORIN_SYSTEM_TOOL_FOLDERS: systemTools,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    ASAN_OPTIONS: "detect_leaks=0",
    NO_AT_BRIDGE: "1",
    // The tools' latest versions are never looked up on the network.
    VELORIN_NPM_REGISTRY: "http://127.0.0.1:9",
  };
  const path = (relative) => join(home, relative);
  const fixture = {
    home,
    env,
    path,
    systemBin,
    configFolder: join(home, ".config", identifier),
    dataFolder: join(home, ".local/share", identifier),
    write(relative, text, mode) {
      const file = path(relative);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, text);
      if (mode !== undefined) chmodSync(file, mode);
      return file;
    },
    read: (relative) => readFileSync(path(relative), "utf8"),
    // The settings file as the program stores it (missing keys take their
    // defaults when the program reads it).
    writeSettings(settings) {
      return fixture.write(join(".config", identifier, "settings.json"), JSON.stringify(settings, null, 2));
    },
    readSettings: () => JSON.parse(readFileSync(join(home, ".config", identifier, "settings.json"), "utf8")),
    // A login shell whose PATH is exactly `folders` (the program searches
    // the agents' tools through the user's login shell).
    loginShell(folders) {
      const file = fixture.write(
        ".fixture/login-shell",
        "#!/bin/sh\n" +
          `export PATH='${folders.join(":")}'\n` +
          // "-l -i -c COMMAND", as the program asks for.
          'while [ $# -gt 1 ]; do shift; done\nexec /bin/sh -c "$1"\n',
        0o755,
      );
      env.SHELL = file;
      return file;
    },
    remove() {
      // The web view's helpers may still be writing their caches for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.log(`note: ${home} was not removed: ${error.message}`);
      }
    },
  };
  fixture.loginShell([systemBin]);
  return fixture;
}

// --- the driven program --------------------------------------------------

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Prepended to every script run in the page: `readMessage(detail)` reads a
// "velorin:message" of the shell (its JSON head, a line feed and the payload's
// text) as {kind, id, ok, error, name} with the payload's text as `value` and
// `payload`; `call(cmd, args)` sends one request as the page's transport does
// and resolves with the shell's reply message ({kind: "reply", ok, value (a
// JSON text) | error}). Its ids stay clear of the transport's own.
export const PAGE_CALL = `
  const readMessage = (detail) => {
    const split = detail.indexOf("\\n");
    const text = detail.slice(split + 1);
    return { ...JSON.parse(detail.slice(0, split)), value: text, payload: text };
  };
  const call = (cmd, args = {}) => new Promise((resolve) => {
    const id = window.__nextTestCall = (window.__nextTestCall ?? 1000) + 1;
    const onMessage = (event) => {
      const message = readMessage(event.detail);
      if (message.kind !== "reply" || message.id !== id) return;
      window.removeEventListener("velorin:message", onMessage);
      resolve(message);
    };
    window.addEventListener("velorin:message", onMessage);
    window.dispatchEvent(new CustomEvent("velorin:call",
      { detail: JSON.stringify({ id, cmd, args: JSON.stringify(args) }) }));
  });
  const byText = (text, selector = "*") => [...document.querySelectorAll(selector)]
    .filter((e) => e.offsetParent !== null || e === document.body)
    .find((e) => e.textContent.trim() === text && ![...e.children].some((c) => c.textContent.trim() === text));
`;

// The window draws without compositing, and WebKit answers a screenshot
// with the page's next drawing: a page at rest would never answer. This
// script makes the page draw for a while: a dot in the corner, one pixel,
// changes its shade every few frames until the screenshot has been taken
// (STOP_DRAWING) or ten seconds have passed.
export const KEEP_DRAWING = `
  const dot = document.createElement("div");
  dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
  document.documentElement.append(dot);
  let shade = 0;
  const timer = setInterval(() => (dot.style.background = \`rgba(0,0,0,\${(shade ^= 1) ? 0.02 : 0.01})\`), 30);
  window.__stopDrawing = () => (clearInterval(timer), dot.remove());
  setTimeout(window.__stopDrawing, 10000);`;
export const STOP_DRAWING = "window.__stopDrawing?.();";

// WebDriver's names of the keys `keys` understands besides single characters.
export const Key = {
  Enter: "\uE007",
  Escape: "\uE00C",
  Backspace: "\uE003",
  Tab: "\uE004",
  Shift: "\uE008",
  Control: "\uE009",
  Alt: "\uE00A",
  Meta: "\uE03D",
  Home: "\uE011",
  Left: "\uE012",
  Up: "\uE013",
  Right: "\uE014",
  Down: "\uE015",
  Insert: "\uE016",
};

// Starts `program` (with `args`) under WebKitWebDriver in `fixture`'s
// environment and waits until the page has drawn its first frame. The
// returned object drives the page; `close()` ends the program, its helper
// processes and the driver. `outputDir` receives the driver's output as
// `<name>.log`. `patienceMs` bounds each request to the driver and the wait
// for the first frame: a program that starts beside heavy work of its own on
// a loaded machine may need more than the default.
export async function openApp(run, { program, fixture, args = [], outputDir, name = "app", patienceMs = WAIT_MS }) {
  const { driver, base, output, reply: created } = await startSession(
    run,
    fixture.env,
    { alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] } } },
    patienceMs,
  );
  let appPid;
  const forget = run.onTimeout(() => {
    if (appPid && alive(appPid)) process.kill(appPid, "SIGKILL");
  });
  const request = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      signal: AbortSignal.timeout(patienceMs),
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (reply.value && reply.value.error) {
      throw new Error(`${method} ${path}: ${reply.value.error}: ${reply.value.message}`);
    }
    return reply.value;
  };
  const session = created.sessionId;
  appPid = childrenOf(driver.pid).find((pid) => commandOf(pid) === program);
  const at = (path) => `/session/${session}${path}`;

  const app = {
    pid: appPid,
    request,
    // Runs `script` in the page as an async script: it ends by calling
    // `done(value)`; `call`, `byText` and `arguments` are in scope.
    script(script, args = []) {
      return request("POST", at("/execute/async"), {
        script: `const done = arguments[arguments.length - 1];\n${PAGE_CALL}\n${script}`,
        args,
      });
    },
    // The value of `expression`, evaluated in the page.
    evaluate(expression, args = []) {
      return request("POST", at("/execute/sync"), { script: `${PAGE_CALL}\nreturn (${expression});`, args });
    },
    // Sends one command through the page's bridge; resolves with the
    // reply's value or throws its error.
    async call(cmd, args = {}) {
      const reply = await app.script("call(arguments[0], arguments[1]).then(done);", [cmd, args]);
      if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
      return JSON.parse(reply.value);
    },
    // Waits until `expression` is true in the page and returns its value.
    // An expression that does not parse throws here, at once and not
    // through the returned promise: the page would refuse it on every poll,
    // and a caller that lets a wait run out would never hear of it.
    // A wait that runs out names the page's last failure to answer, if its
    // last poll failed: a page that does not answer at all is another fault
    // than one whose element never comes.
    waitIn(what, expression, timeoutMs = WAIT_MS) {
      new Function(`${PAGE_CALL}\nreturn (${expression});`);
      let failure = null;
      const probe = () =>
        app.evaluate(expression).then(
          (value) => ((failure = null), value),
          (error) => ((failure = error), null),
        );
      return run.waitFor(what, probe, timeoutMs).catch((error) => {
        throw failure ? new Error(`${error.message}; the page's last answer: ${failure}`) : error;
      });
    },
    // Waits for a visible element whose own text is exactly `text`.
    waitText(text, selector = "*", timeoutMs = WAIT_MS) {
      return app.waitIn(`"${text}"`, `byText(${JSON.stringify(text)}, ${JSON.stringify(selector)})`, timeoutMs);
    },
    // Waits for the first element matching `selector`.
    waitCss(selector, timeoutMs = WAIT_MS) {
      return app.waitIn(selector, `document.querySelector(${JSON.stringify(selector)})`, timeoutMs);
    },
    // A real pointer click (Radix triggers react to pointer events, which a
    // script's click() does not send) on an element reference.
    click: (element) => request("POST", at(`/element/${element[ELEMENT]}/click`), {}),
    // A real pointer click at a point of the window's viewport (on an
    // overlay, say, where no element of its own stands).
    async clickAt(x, y) {
      const pointer = [
        { type: "pointerMove", duration: 0, origin: "viewport", x, y },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ];
      await request("POST", at("/actions"), {
        actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: pointer }],
      });
      await request("DELETE", at("/actions"));
    },
    // A click the driver could not carry out because the element moved or
    // was drawn anew between finding and clicking it (a dialog that grows
    // as its content arrives, on a busy machine) finds it again and tries
    // once more. The driver reports a click that took effect as failed too
    // when the click ends the program before the driver hears back (a
    // confirmed quit): with the element, or the whole page, gone there is
    // nothing left to click, and what the click did is the caller's to
    // check.
    async clickText(text, selector = "*") {
      const present = `byText(${JSON.stringify(text)}, ${JSON.stringify(selector)}) !== undefined`;
      for (let attempt = 1; ; attempt++) {
        const element = await app.waitText(text, selector);
        try {
          await app.click(element);
          return;
        } catch (error) {
          if (attempt >= 3 || !/: (unknown error|stale element reference)/.test(String(error))) throw error;
          if (!(await app.evaluate(present).catch(() => false))) return;
        }
      }
    },
    async clickCss(selector) {
      await app.click(await app.waitCss(selector));
    },
    // Types into an element (an input, or the terminal's helper text area).
    type: (element, text) => request("POST", at(`/element/${element[ELEMENT]}/value`), { text }),
    // Presses keys on the focused element: `keys([Key.Control, "b"])`
    // holds every key down in order, then lets go in reverse.
    async keys(keys) {
      const down = keys.map((value) => ({ type: "keyDown", value }));
      const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
      await request("POST", at("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
      await request("DELETE", at("/actions"));
    },
    // Gives the window the size `width` by `height` (it draws its own frame:
    // the page fills it) and waits until the page has taken it.
    async resize(width, height) {
      await request("POST", at("/window/rect"), { width, height });
      await app.waitIn(`the window at ${width}x${height}`, `innerWidth === ${width} && innerHeight === ${height}`);
    },
    async screenshot(file) {
      await request("POST", at("/execute/sync"), { script: KEEP_DRAWING, args: [] });
      const png = await request("GET", at("/screenshot"));
      await request("POST", at("/execute/sync"), { script: STOP_DRAWING, args: [] }).catch(() => {});
      writeFileSync(file, Buffer.from(png, "base64"));
    },
    // What the driver and the programs it started (the program, its web
    // process) wrote to their output so far.
    output,
    // Ends the program (SIGTERM, then SIGKILL), its helper processes and the
    // driver, and writes the driver's output.
    async close() {
      await request("DELETE", at("")).catch(() => {});
      if (appPid && alive(appPid)) {
        const family = descendantsOf(appPid);
        process.kill(appPid, "SIGTERM");
        await run.waitFor("the program to end", () => !alive(appPid), 15000).catch(() => {});
        if (alive(appPid)) process.kill(appPid, "SIGKILL");
        await run.waitFor("its helper processes to end", () => !family.some(alive), 15000).catch(() => {});
      }
      driver.kill("SIGTERM");
      forget();
      if (outputDir) {
        mkdirSync(outputDir, { recursive: true });
        writeFileSync(join(outputDir, `${name}.log`), output());
      }
    },
  };
  // The shell is drawn once the fonts settled, in place of the frame that
  // index.html draws before the script.
  await app.waitIn(
    "the page's shell",
    'document.getElementById("root")?.children.length > 0 && !document.querySelector("[data-boot-frame]")',
    patienceMs,
  );
  return app;
}
