#!/usr/bin/env node
// The page's language under "system" follows the same locale rule as the
// core (LC_ALL, then LC_MESSAGES, then LANG): the program is started by
// WebKitWebDriver in a fixture home without settings, once per locale, and
// the document's lang attribute is read. Run under dbus-run-session and
// xvfb-run.
//
// node language.mjs PROGRAM OUTPUT_DIR
import { readdirSync, readFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [program, outputDir] = process.argv.slice(2);
if (!program || !outputDir) {
  console.error("usage: language.mjs PROGRAM OUTPUT_DIR");
  process.exit(2);
}
mkdirSync(outputDir, { recursive: true });

let step = "starting";
const running = new Set();
const watchdog = setTimeout(() => {
  console.log(`FAILED: timed out while ${step}`);
  for (const kill of running) kill();
  process.exit(1);
}, 150000);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(what, probe, timeoutMs = 30000) {
  step = `waiting for ${what}`;
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

function childrenOf(pid) {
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
const descendantsOf = (pid) => childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);
const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
  } catch {
    return "";
  }
};
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

function freePort() {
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

// Starts the program in a fresh home with the given locale variables (all
// others unset) and returns the document's lang once the page is drawn.
async function pageLanguage(name, locale) {
  const home = mkdtempSync(join(tmpdir(), "velorin-e2e-language-"));
  const env = { ...process.env };
  for (const variable of ["LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"]) delete env[variable];
  Object.assign(env, locale, {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    ASAN_OPTIONS: "detect_leaks=0",
    NO_AT_BRIDGE: "1",
  });
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const stopDriver = () => driver.kill("SIGKILL");
  running.add(stopDriver);
  let output = "";
  driver.stdout.on("data", (d) => (output += d));
  driver.stderr.on("data", (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    step = `asking the driver ${method} ${path} (${name})`;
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
    await waitFor("the driver", () => request("GET", "/status").then((s) => s && s.ready, () => false));
    const created = await request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: ["--automation"] } } },
    });
    session = created.sessionId;
    if (!session) throw new Error(`no session: ${JSON.stringify(created)}`);
    appPid = childrenOf(driver.pid).find((pid) => commandOf(pid) === program);
    return await request("POST", `/session/${session}/execute/async`, {
      script: `
        const done = arguments[0];
        const settle = (tries) => {
          const drawn = document.getElementById("root").children.length > 0;
          if (!drawn && tries > 0) return setTimeout(() => settle(tries - 1), 100);
          done({ lang: document.documentElement.lang, browser: navigator.language, drawn });
        };
        settle(200);`,
      args: [],
    });
  } finally {
    if (session) await request("DELETE", `/session/${session}`).catch(() => {});
    if (appPid && alive(appPid)) {
      // The web view's helper processes write into the home's cache until
      // they end, so the home is removed only after all of them.
      const family = descendantsOf(appPid);
      process.kill(appPid, "SIGTERM");
      await waitFor("the program to end", () => !alive(appPid), 15000).catch(() => {});
      if (alive(appPid)) process.kill(appPid, "SIGKILL");
      await waitFor("its helper processes to end", () => !family.some(alive), 15000).catch(() => {});
    }
    driver.kill("SIGTERM");
    running.delete(stopDriver);
    writeFileSync(join(outputDir, `language-${name}.log`), output);
    // The web view's helpers may still be writing their caches for a moment.
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (error) {
      console.log(`note: ${home} was not removed: ${error.message}`);
    }
  }
}

const cases = [
  { name: "spanish-messages", locale: { LC_MESSAGES: "es_ES.UTF-8", LANG: "C.UTF-8" }, expected: "es" },
  { name: "english", locale: { LANG: "en_US.UTF-8" }, expected: "en" },
  // LANGUAGE is no part of the core's rule; the web view must not follow it
  // on its own.
  { name: "language-variable", locale: { LANGUAGE: "es", LANG: "en_US.UTF-8" }, expected: "en" },
];

let failures = 0;
for (const c of cases) {
  try {
    const page = await pageLanguage(c.name, c.locale);
    const ok = page && page.drawn && page.lang === c.expected;
    if (!ok) failures++;
    console.log(`${ok ? "ok" : "FAILED"}: with ${JSON.stringify(c.locale)} the document's lang is "${c.expected}"` +
      (ok ? "" : ` (${JSON.stringify(page)})`));
  } catch (error) {
    failures++;
    console.log(`FAILED: ${c.name}: ${error.stack ?? error}`);
  }
}
clearTimeout(watchdog);
console.log(`${cases.length - failures} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
