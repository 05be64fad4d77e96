#!/usr/bin/env node
// The app update entry and dialog against a real HTTP exchange. The program
// is the update fixture (the desktop program taking its updates from
// http://velorin-updates.test with a throwaway key made at build time); this
// script plays that host as the program's HTTP proxy on loopback. It serves
// a newer release, signed with the throwaway key, whose archive request
// fails. The program's own check finds the release: the sidebar entry shows
// its version, the dialog its notes as text, and the failed download the
// core's error with "Install and restart" usable again, twice. Run under
// window-session.sh.
//
// node update.mjs PROGRAM IDENTIFIER OUTPUT_DIR SECRET_KEY VERSION
// (SECRET_KEY: the fixture's key.sec; VERSION: the program's version.)
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, secretKey, version] = scriptArgs(
  "update.mjs PROGRAM IDENTIFIER OUTPUT_DIR SECRET_KEY VERSION",
);

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-update-");
fixture.loginShell([fixture.path("bin")]);
fixture.writeSettings({ setupDone: true, velorinCode: false, language: "en" });

// A release one minor version above the running one.
const [major, minor] = version.split(".").map(Number);
const newer = `${major}.${minor + 1}.0`;
const arch = { x64: "x86_64", arm64: "aarch64", ia32: "i686" }[process.arch] ?? process.arch;
const host = "http://velorin-updates.test";
const manifestUrl = `${host}/velorin/latest.json`;
const archiveUrl = `${host}/velorin/velorin-${newer}-linux-${arch}.tar.gz`;

// The archive's signature, made with the fixture's secret key as a release
// is signed: Base64 of the signature file.
const archiveFile = fixture.write(".fixture/release.tar.gz", `not really an archive of ${newer}\n`);
const signed = spawnSync(
  "minisign",
  ["-S", "-s", secretKey, "-m", archiveFile, "-x", `${archiveFile}.minisig`, "-t", `velorin ${newer}`],
  { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] },
);
if (signed.status !== 0) throw new Error(`minisign: ${signed.stdout}${signed.stderr}`);
const manifest = JSON.stringify({
  version: newer,
  notes: "<b>x</b>",
  pub_date: "2026-12-01T10:00:00Z",
  platforms: {
    [`linux-${arch}`]: {
      url: archiveUrl,
      signature: readFileSync(`${archiveFile}.minisig`).toString("base64"),
    },
  },
});

// The update host, reached as the program's proxy: requests arrive with
// absolute URLs. The manifest is served; the archive answers 500.
const requests = [];
const server = createServer((request, response) => {
  requests.push({ method: request.method, url: request.url, accept: request.headers.accept ?? "" });
  if (request.method === "GET" && request.url === manifestUrl) {
    response.writeHead(200, { "content-type": "application/json" });
    response.end(manifest);
  } else if (request.method === "GET" && request.url === archiveUrl) {
    response.writeHead(500, { "content-type": "text/plain" });
    response.end("the archive is not here\n");
  } else {
    response.writeHead(404, { "content-type": "text/plain" });
    response.end("unknown\n");
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
run.onTimeout(() => server.close());

// Only the program's requests to the update host go through the proxy: the
// driver and everything else on loopback stay direct.
for (const name of ["HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"]) {
  delete fixture.env[name];
}
fixture.env.http_proxy = `http://127.0.0.1:${server.address().port}`;
fixture.env.no_proxy = fixture.env.NO_PROXY = "127.0.0.1,localhost";

const requestsOf = (url) => requests.filter((r) => r.method === "GET" && r.url === url);
const expectedError = "The download failed: the download server answered with status 500";
// The dialog's error with the state of its install button, once both are
// there and the button is usable.
const failedInstall = `(() => {
  const dialog = document.querySelector("[role=dialog]");
  const install = dialog && [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Install and restart");
  const error = dialog?.querySelector("[data-testid=update-error]");
  return error && install && !install.disabled && error.textContent;
})()`;

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "update" });
  try {
    // The program's own check runs 5 s after its start; the page learns of
    // the release from its event or, starting later, from app_update_status.
    const entryText = await app.waitIn(
      "the update entry",
      `(() => { const text = document.querySelector('[data-sidebar-entry="update"]')?.textContent;
         return text?.includes("v${newer}") && text; })()`,
      60000,
    );
    run.check(entryText.includes(`v${newer}`), `the update entry shows v${newer}`, entryText);
    const manifestRequests = requestsOf(manifestUrl);
    run.check(
      manifestRequests.length >= 1 && manifestRequests[0].accept === "application/json",
      "the update host received the manifest request",
      JSON.stringify(requests),
    );

    // A click opens the dialog and installs at once.
    await app.clickCss('[data-sidebar-entry="update"]');
    const dialog = await app.waitIn(
      "the update dialog",
      `(() => { const d = document.querySelector("[role=dialog]");
         const n = d?.querySelector("[data-testid=update-notes]");
         return n && { title: d.querySelector("h2")?.textContent, text: n.textContent, elements: n.children.length }; })()`,
    );
    run.check(dialog.title === `Update to Velorin ${newer}`, "the dialog names the release", dialog.title);
    run.check(
      dialog.text === "<b>x</b>" && dialog.elements === 0,
      "the dialog shows the notes literally",
      JSON.stringify(dialog),
    );

    const failed = await app.waitIn("the failed installation", failedInstall);
    run.check(
      failed === expectedError,
      "the failed download shows the core's error with Install and restart enabled again",
      failed,
    );
    const archiveRequests = requestsOf(archiveUrl);
    run.check(
      archiveRequests.length === 1 && archiveRequests[0].accept === "application/octet-stream",
      "the update host received the archive request",
      JSON.stringify(requests),
    );

    // The update is still held: installing again asks for the archive again.
    await app.clickText("Install and restart", "button");
    await run.waitFor("the second archive request", () => requestsOf(archiveUrl).length === 2);
    const again = await app.waitIn("the second failed installation", failedInstall);
    run.check(again === expectedError, "a second attempt fails the same way and can be retried", again);
  } finally {
    await app.close();
    server.close();
    fixture.remove();
  }
});
