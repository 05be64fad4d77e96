#!/usr/bin/env node
// The Settings page as a person sees it, in Spanish, in the program as the
// test build makes it (the release identifier, built without an update
// key), on a session bus without a notification service:
//
// 1. A switch that is on is drawn in the palette's accent, its knob in the
//    accent's foreground.
// 2. The Test row speaks of this desktop; "Send test" fails with a
//    translated sentence, and no D-Bus or GLib error name reaches the page.
// 3. The build says it does not update itself: the Updates row has its own
//    line and no usable "Check for updates", the core refuses a check, and
//    no update entry or dialog appears.
//
// Run under window-session.sh.
//
// node user_view.mjs PROGRAM IDENTIFIER OUTPUT_DIR
import { join } from "node:path";
import { checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir] = scriptArgs("user_view.mjs PROGRAM IDENTIFIER OUTPUT_DIR");

const run = checkRun();
const fixture = fixtureHome(identifier, "velorin-e2e-user-view-");
// No agent tool of this machine is ever found.
fixture.loginShell([fixture.path(".fixture/bin")]);
fixture.writeSettings({ setupDone: true, velorinCode: false, language: "es" });

const NO_UPDATE_KEY = "Esta compilación de Velorin no tiene clave de actualización, así que no se actualiza a sí misma.";
const NO_NOTIFICATION_SERVICE =
  "No hay ningún servicio de notificaciones en este escritorio, así que Velorin no puede mostrar notificaciones.";

// The switch's track and knob beside the colours the palette's tokens
// resolve to, all as computed by the web view.
const switchColours = (id) => `(() => {
  const on = document.getElementById(${JSON.stringify(id)});
  if (!on || on.getAttribute("aria-checked") !== "true") return null;
  const probe = document.createElement("div");
  probe.style.backgroundColor = "var(--velorin-red)";
  probe.style.color = "var(--brand-foreground)";
  document.body.append(probe);
  const accent = getComputedStyle(probe).backgroundColor;
  const foreground = getComputedStyle(probe).color;
  probe.remove();
  return { track: getComputedStyle(on).backgroundColor, knob: getComputedStyle(on.firstElementChild).backgroundColor,
           accent, foreground };
})()`;

async function checkSwitch(app) {
  const same = (c) => c && c.track === c.accent && c.knob === c.foreground;
  // The track's colour eases in; wait for it to settle.
  await run.waitFor("the switch's colours", async () => same(await app.evaluate(switchColours("notify-quota"))), 10000)
    .catch(() => false);
  const colours = await app.evaluate(switchColours("notify-quota"));
  run.check(same(colours), "a switch that is on has the accent's track and the accent's foreground as knob",
    JSON.stringify(colours));
}

async function checkSendTest(app) {
  const hint = "Envía una notificación de prueba para comprobar que este escritorio deja pasar las de Velorin";
  run.check(await app.evaluate(`Boolean(byText(${JSON.stringify(hint)}, "main div"))`),
    "the Test row speaks of this desktop, not of Windows");
  const button = await app.waitText("Enviar prueba", "main button");
  await app.evaluate('arguments[0].scrollIntoView({ block: "center" })', [button]);
  await app.click(button);
  const toast = await app.waitIn("the failure's toast",
    `[...document.querySelectorAll("[data-sonner-toast]")].map((e) => e.textContent).join("\\n") || null`);
  run.check(toast.includes("No se pudo enviar una notificación") && toast.includes(NO_NOTIFICATION_SERVICE),
    "\"Send test\" without a notification service says so in Spanish", toast);
  run.check(!/GDBus|DBus|org\.freedesktop|GLib/.test(toast), "the toast names no D-Bus or GLib error", toast);
}

async function checkNoUpdates(app) {
  const hint = await app.waitIn("the Updates row's line",
    `document.querySelector("[data-updates-hint]")?.textContent === ${JSON.stringify(NO_UPDATE_KEY)} &&
     document.querySelector("[data-updates-hint]").textContent`).catch(() => null);
  run.check(hint === NO_UPDATE_KEY, "the Updates row says the build does not update itself",
    await app.evaluate('document.querySelector("[data-updates-hint]")?.textContent ?? "no row"'));
  const check = await app.evaluate('byText("Buscar actualizaciones", "main button")?.closest("button")?.disabled ?? "missing"');
  run.check(check === true, "\"Check for updates\" is there but cannot be used", String(check));

  // The reply's own fields, renamed: a value with an "error" key reads as
  // the driver's failure.
  const refused = await app.script('call("check_app_update").then((m) => done({ ok: m.ok, text: m.error }));');
  run.check(refused.ok === false && refused.text === NO_UPDATE_KEY, "the core refuses a check with the same sentence",
    JSON.stringify(refused));
  run.check((await app.call("app_update_status")) === null, "the core holds no update");
  run.check(await app.evaluate('!document.querySelector("[data-sidebar-entry=update]") && !byText("Actualización disponible")'),
    "no update entry is shown");
}

await run.main(async () => {
  const app = await openApp(run, { program, fixture, outputDir, name: "user-view" });
  try {
    const info = await app.call("app_info");
    run.check(info.testing === false && info.updateKey === false,
      "the program is the release without an update key, as the test build makes it", JSON.stringify(info));
    await app.clickText("Ajustes", "aside button");
    await app.waitCss("#notify-quota");
    await checkSwitch(app);
    await checkNoUpdates(app);
    await checkSendTest(app);
  } catch (error) {
    await app.screenshot(join(outputDir, "user-view-failure.png")).catch(() => {});
    throw error;
  } finally {
    await app.close();
    fixture.remove();
  }
});
