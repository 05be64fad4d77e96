import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppInfo, AppUpdateInfo } from "../api/records";
import { setLanguage, t } from "../i18n/i18n";
import { TooltipProvider } from "../widgets/TooltipLabel";

const api = vi.hoisted(() => ({
  appUpdateStatus: vi.fn(),
  checkAppUpdate: vi.fn(),
  installAppUpdate: vi.fn(),
}));
const shell = vi.hoisted(() => ({ inside: true }));
const bus = vi.hoisted(() => ({
  handlers: new Map<string, (payload?: unknown) => void>(),
  unlistened: [] as string[],
}));
vi.mock("../api/api", () => ({ api }));
vi.mock("../api/transport", () => ({ inShell: () => shell.inside }));
vi.mock("../api/events", () => ({
  events: Object.fromEntries(
    ["onAppUpdateAvailable", "onAppUpdateOpen", "onAppUpdateProgress"].map((name) => [
      name,
      (handler: (payload?: unknown) => void) => {
        bus.handlers.set(name, handler);
        return Promise.resolve(() => bus.unlistened.push(name));
      },
    ]),
  ),
}));

import {
  appUpdateStore,
  checkAppUpdateNow,
  formatMegabytes,
  installAppUpdateNow,
  progressPercent,
  setUpdateDialogOpen,
  startAppUpdateStore,
} from "../stores/appUpdate";
import { AppUpdateDialog, progressLine } from "./AppUpdateDialog";
import { UpdatesRow } from "./UpdatesRow";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const update: AppUpdateInfo = { currentVersion: "0.18.0", version: "0.19.0", notes: "<b>x</b>\nsecond line", date: null };
const info: AppInfo = { version: "0.18.0", configDir: "/home/me/.config/x", testing: false, updateKey: true };
const initial = { ...appUpdateStore.get() };

// A promise settled from the test.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
const settle = () => act(async () => {});

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  vi.clearAllMocks();
  bus.handlers.clear();
  bus.unlistened = [];
  shell.inside = true;
  appUpdateStore.set(initial);
  setLanguage("en");
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  document.body.innerHTML = "";
});
const render = (node: React.ReactNode) => act(() => root.render(<TooltipProvider>{node}</TooltipProvider>));

describe("startAppUpdateStore", () => {
  it("does nothing outside the desktop shell", () => {
    shell.inside = false;
    startAppUpdateStore()();
    expect(bus.handlers.size).toBe(0);
    expect(api.appUpdateStatus).not.toHaveBeenCalled();
  });

  it("adopts the held update and the events", async () => {
    api.appUpdateStatus.mockResolvedValue(update);
    const stop = startAppUpdateStore();
    await settle();
    expect(appUpdateStore.get().available).toEqual(update);
    bus.handlers.get("onAppUpdateProgress")!({ downloaded: 5, total: 10 });
    bus.handlers.get("onAppUpdateOpen")!();
    const newer = { ...update, version: "0.20.0" };
    bus.handlers.get("onAppUpdateAvailable")!(newer);
    expect(appUpdateStore.get()).toMatchObject({ available: newer, dialogOpen: true, progress: { downloaded: 5, total: 10 } });
    stop();
    await settle();
    expect(bus.unlistened.sort()).toEqual(["onAppUpdateAvailable", "onAppUpdateOpen", "onAppUpdateProgress"]);
  });

  it("drops a status reply that arrives after the stop, and ignores a failed one", async () => {
    const reply = deferred<AppUpdateInfo | null>();
    api.appUpdateStatus.mockReturnValue(reply.promise);
    startAppUpdateStore()();
    reply.resolve(update);
    await settle();
    expect(appUpdateStore.get().available).toBeNull();

    api.appUpdateStatus.mockRejectedValue("no");
    startAppUpdateStore();
    await settle();
    expect(appUpdateStore.get().available).toBeNull();
  });
});

describe("checkAppUpdateNow", () => {
  it("runs one check at a time and records its outcome", async () => {
    const reply = deferred<AppUpdateInfo | null>();
    api.checkAppUpdate.mockReturnValue(reply.promise);
    const first = checkAppUpdateNow();
    void checkAppUpdateNow();
    expect(api.checkAppUpdate).toHaveBeenCalledTimes(1);
    expect(appUpdateStore.get().check).toEqual({ state: "checking" });
    reply.resolve(null);
    await first;
    expect(appUpdateStore.get().check).toEqual({ state: "current" });

    api.checkAppUpdate.mockRejectedValue("the endpoint answered with status 500");
    await checkAppUpdateNow();
    expect(appUpdateStore.get().check).toEqual({ state: "failed", error: "the endpoint answered with status 500" });

    api.checkAppUpdate.mockResolvedValue(update);
    await checkAppUpdateNow();
    expect(appUpdateStore.get()).toMatchObject({ check: null, available: update });
  });
});

describe("the dialog's state", () => {
  it("cannot be closed while installing, keeps a failure on reopen and clears it on close", async () => {
    const reply = deferred<null>();
    api.installAppUpdate.mockReturnValue(reply.promise);
    setUpdateDialogOpen(true);
    const install = installAppUpdateNow();
    expect(appUpdateStore.get()).toMatchObject({ installing: true, progress: null, error: null });
    setUpdateDialogOpen(false);
    expect(appUpdateStore.get().dialogOpen).toBe(true);

    reply.reject("The download failed: timed out");
    await install;
    expect(appUpdateStore.get()).toMatchObject({ installing: false, error: "The download failed: timed out" });
    setUpdateDialogOpen(true);
    expect(appUpdateStore.get().error).toBe("The download failed: timed out");
    setUpdateDialogOpen(false);
    expect(appUpdateStore.get()).toMatchObject({ dialogOpen: false, error: null });
  });
});

describe("download figures", () => {
  it("writes megabytes with one decimal in the page's language", () => {
    expect(formatMegabytes(1572864)).toBe("1.5 MB");
    expect(formatMegabytes(3145728)).toBe("3.0 MB");
    setLanguage("es");
    expect(formatMegabytes(1572864)).toBe("1,5 MB");
  });

  it.each([
    [null, 0, "Starting the download…"],
    [{ downloaded: 3145728, total: null }, 0, "Downloading 3.0 MB"],
    [{ downloaded: 5, total: 0 }, 0, "Installing…"],
    [{ downloaded: 1048576, total: 4194304 }, 25, "Downloading 1.0 MB of 4.0 MB"],
    [{ downloaded: 4194304, total: 4194304 }, 100, "Installing…"],
    [{ downloaded: 5000000, total: 4194304 }, 100, "Installing…"],
  ])("progress %j fills %d %% and reads %j", (progress, percent, line) => {
    expect(progressPercent(progress)).toBe(percent);
    expect(progressLine(progress, t)).toBe(line);
  });
});

describe("AppUpdateDialog", () => {
  it("shows the notes as text and no close while installing", async () => {
    api.installAppUpdate.mockReturnValue(new Promise(() => {}));
    appUpdateStore.set({ available: update, dialogOpen: true });
    render(<AppUpdateDialog />);
    const notes = document.querySelector("[data-testid=update-notes]")!;
    expect(notes.textContent).toBe("<b>x</b>\nsecond line");
    expect(notes.querySelector("b")).toBeNull();
    expect(document.body.textContent).toContain("Update to Velorin 0.19.0");
    expect(document.body.textContent).toContain("You have 0.18.0.");

    act(() => void installAppUpdateNow());
    expect(document.querySelector("[role=progressbar]")!.getAttribute("aria-valuenow")).toBe("0");
    expect(document.body.textContent).toContain("Starting the download…");
    const buttons = [...document.querySelectorAll("button")];
    expect(buttons.find((b) => b.textContent === "Install and restart")!.disabled).toBe(true);
    // Later had the keyboard as the dialog opened: it keeps it, disabled by aria-disabled.
    const later = buttons.find((b) => b.textContent === "Later")!;
    expect(later.disabled || later.getAttribute("aria-disabled") === "true").toBe(true);
    expect(buttons.some((b) => b.textContent === "Close")).toBe(false);
    act(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(appUpdateStore.get().dialogOpen).toBe(true);
  });
});

describe("UpdatesRow", () => {
  const row = () => ({
    hint: container.querySelector("[data-updates-hint]")!,
    button: container.querySelector("button")!,
  });

  it.each<[string, AppInfo | null, Partial<typeof initial>, string, boolean]>([
    ["testing", { ...info, testing: true }, { available: update }, "Velorin Testing does not update itself.", false],
    ["testing without a key", { ...info, testing: true, updateKey: false }, {}, "Velorin Testing does not update itself.", false],
    ["without an update key", { ...info, updateKey: false }, {}, "This build of Velorin has no update key, so it does not update itself.", false],
    ["available", info, { available: update, check: { state: "current" } }, "Velorin 0.19.0 is available.", false],
    ["current", info, { check: { state: "current" } }, "Velorin is up to date.", false],
    ["failed", info, { check: { state: "failed", error: "offline" } }, "Could not check: offline", true],
    ["default", info, {}, "Checked when Velorin starts and every 6 hours.", false],
  ])("hint when %s", (_name, appInfo, state, text, critical) => {
    appUpdateStore.set(state);
    render(<UpdatesRow info={appInfo} />);
    expect(row().hint.textContent).toBe(text);
    expect(row().hint.className.includes("text-critical")).toBe(critical);
  });

  it.each<[string, AppInfo | null, Partial<typeof initial>, boolean]>([
    ["before app_info answered", null, {}, true],
    ["in the Testing edition", { ...info, testing: true }, {}, true],
    ["in a build without an update key", { ...info, updateKey: false }, {}, true],
    ["while a check runs", info, { check: { state: "checking" } }, true],
    ["otherwise", info, {}, false],
  ])("the check button is disabled %s: %s", (_name, appInfo, state, disabled) => {
    appUpdateStore.set(state);
    render(<UpdatesRow info={appInfo} />);
    expect(row().button.disabled).toBe(disabled);
  });

  it("offers the update, which only opens the dialog", () => {
    appUpdateStore.set({ available: update });
    render(<UpdatesRow info={info} />);
    expect(row().button.textContent).toBe("Update to 0.19.0");
    act(() => row().button.click());
    expect(appUpdateStore.get().dialogOpen).toBe(true);
    expect(api.installAppUpdate).not.toHaveBeenCalled();
  });
});
