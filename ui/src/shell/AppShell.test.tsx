import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../api/records";
import { setLanguage, t } from "../i18n/i18n";
import { finding, host, snapshot, tool } from "../test-support/records";

const api = vi.hoisted(() => ({
  appInfo: vi.fn(),
  clearNotifications: vi.fn(),
  appUpdateStatus: vi.fn(),
  installAppUpdate: vi.fn(),
  scan: vi.fn(),
  checkUpdates: vi.fn(),
  quotaRefresh: vi.fn(),
}));
const { bus, subscriber } = vi.hoisted(() => {
  const bus = { handlers: new Map<string, (payload?: unknown) => void>() };
  const subscriber = (name: string) => (handler: (payload?: unknown) => void) => {
    bus.handlers.set(name, handler);
    return Promise.resolve(() => void bus.handlers.delete(name));
  };
  return { bus, subscriber };
});
vi.mock("../api/api", () => ({ api }));
vi.mock("../api/transport", () => ({ inShell: () => true }));
vi.mock("../api/events", () => ({
  events: Object.fromEntries(
    [
      "onNotificationOpen",
      "onAppUpdateAvailable",
      "onAppUpdateOpen",
      "onAppUpdateProgress",
      "onSessionsExitRequested",
      "onSessionsExitError",
    ].map((name) => [
      name,
      subscriber(name),
    ]),
  ),
}));
// The page modules are other parts' business; the shell's tests draw
// plain placeholders in their place.
// The update dialog is the real one: the sidebar's update entry opens it.
vi.mock("./pages", async () => ({
  ...Object.fromEntries(
    [
      "OverviewPage",
      "SessionsPage",
      "AgentsPage",
      "HarnessPage",
      "ProjectsPage",
      "ForeignPage",
      "ReviewPage",
      "SettingsPage",
      "ProjectSheet",
      "DetailsSheet",
      "SetupGate",
      "TurnOnDialog",
    ].map((name) => [name, () => <div data-page-module={name} />]),
  ),
  AppUpdateDialog: (await import("../settings/AppUpdateDialog")).AppUpdateDialog,
}));
vi.mock("../overview/SidebarQuotas", () => ({ SidebarQuotas: () => null }));
vi.mock("../harness/HarnessStatusMark", () => ({ HarnessStatusMark: () => null }));
vi.mock("../harness/PageWithViewer", () => ({ PageWithViewer: ({ children }: { children: React.ReactNode }) => children }));
vi.mock("../stores/quotaStore", () => ({
  useQuota: () => ({ refreshing: false }),
  refreshQuotas: () => api.quotaRefresh(),
}));
vi.mock("../api/desktop", () => ({
  appWindow: {
    onFocusChanged: subscriber("onFocusChanged"),
    onResized: subscriber("onResized"),
    isMaximized: () => Promise.resolve(false),
    startDragging: () => Promise.resolve(null),
    toggleMaximize: () => Promise.resolve(null),
  },
  clipboard: { writeText: () => Promise.resolve(null) },
}));

import { appUpdateStore } from "../stores/appUpdate";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { settingsStore } from "../stores/settings";
import { AppShell } from "./AppShell";
import { refreshTooltip } from "./RefreshAction";
import { sidebarStore } from "../stores/sidebarState";
import { TooltipProvider } from "../widgets/TooltipLabel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settings = (change: Partial<Settings> = {}): Settings => ({
  velorinCode: false,
  roots: [],
  harnessPath: "/home/me/velorin",
  scanIntervalMinutes: 30,
  notify: { findings: true, quota: true, updates: true },
  theme: "system",
  palette: "warm",
  fonts: "geist",
  hiddenProviders: [],
  language: "en",
  setupDone: true,
  ...change,
});

const initial = {
  app: { ...appStore.get() },
  nav: { ...navStore.get() },
  update: { ...appUpdateStore.get() },
};

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  vi.clearAllMocks();
  bus.handlers.clear();
  api.appInfo.mockResolvedValue({ version: "0.18.0", configDir: "/c", testing: false, updateKey: true });
  api.clearNotifications.mockResolvedValue(null);
  api.appUpdateStatus.mockResolvedValue(null);
  api.scan.mockReturnValue(new Promise(() => {}));
  api.checkUpdates.mockReturnValue(new Promise(() => {}));
  api.quotaRefresh.mockResolvedValue({});
  appStore.set(initial.app);
  navStore.set(initial.nav);
  appUpdateStore.set(initial.update);
  sidebarStore.set({ collapsed: false });
  settingsStore.set({ settings: settings() });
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

async function renderShell() {
  await act(async () =>
    root.render(
      <TooltipProvider>
        <AppShell />
      </TooltipProvider>,
    ),
  );
}
const entry = (label: string) => container.querySelector<HTMLButtonElement>(`[data-sidebar-entry="${label}"]`);
const emit = (name: string, payload?: unknown) => act(() => bus.handlers.get(name)!(payload));

describe("AppShell", () => {
  it("shows the Overview instead of a harness page while the Velorin code is off", async () => {
    navStore.set({ page: "review" });
    await renderShell();
    expect(navStore.get().page).toBe("overview");
    expect(entry("Review")).toBeNull();
    expect(entry("Turn on")).not.toBeNull();
  });

  it("keeps a harness page and lists the harness entries while the code is on", async () => {
    settingsStore.set({ settings: settings({ velorinCode: true }) });
    navStore.set({ page: "projects" });
    await renderShell();
    expect(navStore.get().page).toBe("projects");
    expect(["Harness", "Projects", "Foreign", "Review"].map((label) => entry(label) !== null)).toEqual([true, true, true, true]);
    expect(entry("Projects")!.getAttribute("aria-current")).toBe("page");
  });

  it("mounts the Sessions page when first shown and keeps it, hidden on other pages", async () => {
    await renderShell();
    const sessions = () => container.querySelector('[data-page-module="SessionsPage"]');
    expect(sessions()).toBeNull();
    expect(container.querySelector('[data-page-module="OverviewPage"]')).not.toBeNull();
    act(() => navStore.set({ page: "sessions" }));
    expect(sessions()!.parentElement!.hidden).toBe(false);
    expect(container.querySelector('[data-page-module="OverviewPage"]')).toBeNull();
    act(() => navStore.set({ page: "overview" }));
    expect(sessions()!.parentElement!.hidden).toBe(true);
  });

  it("mounts the Sessions page for a quit question asked on another page", async () => {
    // Loaded again while sessions ran: the Sessions page was never shown.
    await renderShell();
    const sessions = () => container.querySelector('[data-page-module="SessionsPage"]');
    expect(sessions()).toBeNull();
    await act(async () => bus.handlers.get("onSessionsExitRequested")!({ closesToTray: false }));
    expect(sessions()).not.toBeNull();
    expect(container.querySelector('[data-page-module="OverviewPage"]')).not.toBeNull();
  });

  it("offers the first scan when no Snapshot is held", async () => {
    appStore.set({ loaded: true });
    navStore.set({ page: "agents" });
    await renderShell();
    expect(container.textContent).toContain("Velorin has not scanned this machine yet");
    act(() => appStore.set({ scanning: true }));
    expect(container.textContent).toContain("Scanning this machine");
  });

  it("shows a scan failure above the page", async () => {
    appStore.set({ loaded: true, error: "validations.json is not valid" });
    await renderShell();
    const alert = container.querySelector("[role=alert]")!;
    expect(alert.textContent).toContain("Scan failed");
    expect(alert.textContent).toContain("validations.json is not valid");
  });
});

describe("the Review badge", () => {
  const badge = () => entry("Review")!.parentElement!.querySelector("[data-review-badge]");
  beforeEach(() => settingsStore.set({ settings: settings({ velorinCode: true }) }));

  it.each([
    ["no findings", [], null],
    ["only validated findings", [finding("a", { review: "validated" })], null],
    ["one open warning", [finding("a"), finding("b", { review: "validated" })], ["1", "plain", "1 finding awaiting review"]],
    ["a changed finding", [finding("a"), finding("b", { review: "changed" })], ["2", "warn", "2 findings awaiting review"]],
    ["an error finding", [finding("a", { severity: "error" })], ["1", "warn", "1 finding awaiting review"]],
  ])("with %s", async (_name, findings, expected) => {
    appStore.set({ snapshot: snapshot({ findings }), loaded: true });
    await renderShell();
    if (expected === null) {
      expect(badge()).toBeNull();
    } else {
      expect([badge()!.textContent, badge()!.getAttribute("data-review-badge"), badge()!.getAttribute("aria-label")]).toEqual(
        expected,
      );
    }
  });
});

describe("notification routing", () => {
  it.each([
    ["review", "review", { state: "open" }],
    ["agents", "agents", null],
    ["quota", "overview", null],
    [42, "overview", null],
  ])("a click on a %j notification opens %s", async (payload, page, preset) => {
    settingsStore.set({ settings: settings({ velorinCode: true }) });
    navStore.set({ page: "sessions" });
    await renderShell();
    emit("onNotificationOpen", payload);
    expect(navStore.get().page).toBe(page);
    expect(navStore.get().reviewPreset).toEqual(preset);
  });

  it("clears the current page's notifications on focus and on a page change while focused", async () => {
    await renderShell();
    emit("onFocusChanged", true);
    expect(api.clearNotifications).toHaveBeenLastCalledWith("quota");
    emit("onFocusChanged", false);
    expect(api.clearNotifications).toHaveBeenCalledTimes(1);

    const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    act(() => navStore.set({ page: "agents" }));
    expect(api.clearNotifications).toHaveBeenLastCalledWith("updates");
    act(() => navStore.set({ page: "sessions" }));
    expect(api.clearNotifications).toHaveBeenCalledTimes(2);
    focused.mockReturnValue(false);
    act(() => navStore.set({ page: "overview" }));
    expect(api.clearNotifications).toHaveBeenCalledTimes(2);
    focused.mockRestore();
  });
});

describe("the Refresh action", () => {
  it.each([
    [true, true, "Refreshing…"],
    [true, false, "Refreshing…"],
    [false, true, "Refresh: scan the harness, read the AI quotas and check the CLIs for updates"],
    [false, false, "Refresh: read the AI quotas and check the CLIs for updates"],
  ])("busy %s, code on %s: %j", (busy, code, text) => {
    expect(refreshTooltip(busy, code, t)).toBe(text);
  });

  it("starts the scan, the quota reading and the tool check, and is busy meanwhile", async () => {
    await renderShell();
    const refresh = () => container.querySelector<HTMLButtonElement>('button[aria-label="Refresh"]')!;
    expect(refresh().disabled).toBe(false);
    act(() => refresh().click());
    expect([api.scan, api.quotaRefresh, api.checkUpdates].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    expect(refresh().disabled).toBe(true);
    expect(refresh().parentElement!.getAttribute("data-tooltip")).toBe("Refreshing…");
  });
});

describe("the sidebar", () => {
  it("collapses to icons and back with Ctrl+B, even when a focused element stops the key", async () => {
    await renderShell();
    const aside = () => container.querySelector("aside")!;
    const stopper = document.createElement("textarea");
    stopper.addEventListener("keydown", (event) => event.stopPropagation());
    document.body.appendChild(stopper);
    const press = (init: KeyboardEventInit) =>
      act(() => stopper.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));

    press({ key: "b", ctrlKey: true });
    expect(aside().style.width).toBe("3rem");
    expect(entry("Overview")!.textContent).toBe("");
    press({ key: "b", metaKey: true });
    expect(aside().style.width).toBe("14.5rem");
    press({ key: "b" });
    press({ key: "b", ctrlKey: true, shiftKey: true });
    expect(aside().style.width).toBe("14.5rem");
  });

  it("leaves Ctrl+B to a session's terminal that has the keyboard", async () => {
    await renderShell();
    const aside = () => container.querySelector("aside")!;
    const terminal = document.createElement("div");
    terminal.setAttribute("data-terminal", "1");
    const input = document.createElement("textarea");
    terminal.appendChild(input);
    document.body.appendChild(terminal);
    const received: string[] = [];
    input.addEventListener("keydown", (event) => received.push(event.key));
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "b", ctrlKey: true })));
    expect(aside().style.width).toBe("14.5rem");
    expect(received).toEqual(["b"]);
    terminal.remove();
  });

  it("leaves the sidebar as it is under an open sheet or dialog", async () => {
    await renderShell();
    const aside = () => container.querySelector("aside")!;
    for (const role of ["dialog", "alertdialog"]) {
      const layer = document.createElement("div");
      layer.setAttribute("role", role);
      const button = document.createElement("button");
      layer.appendChild(button);
      document.body.appendChild(layer);
      act(() => button.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "b", ctrlKey: true })));
      expect(aside().style.width).toBe("14.5rem");
      layer.remove();
    }
    act(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "b", ctrlKey: true })));
    expect(aside().style.width).toBe("3rem");
    act(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "b", ctrlKey: true })));
  });

  it("marks the Agents entry while a tool has an update", async () => {
    appStore.set({ snapshot: snapshot({ hosts: [host("claude", { tool: tool({ updateAvailable: true }) })] }) });
    await renderShell();
    expect(entry("Agents")!.querySelector(".bg-info")).not.toBeNull();
  });

  it("offers an available update; a click opens the dialog and installs", async () => {
    api.installAppUpdate.mockReturnValue(new Promise(() => {}));
    await renderShell();
    expect(entry("update")).toBeNull();
    emit("onAppUpdateAvailable", { currentVersion: "0.18.0", version: "0.19.0", notes: null, date: null });
    expect(entry("update")!.textContent).toContain("v0.19.0");
    act(() => entry("update")!.click());
    expect(appUpdateStore.get()).toMatchObject({ dialogOpen: true, installing: true });
    expect(api.installAppUpdate).toHaveBeenCalledTimes(1);
    expect(entry("update")!.disabled).toBe(true);
  });
});

describe("the frame index.html draws before the script", () => {
  // Every class the frame gives its sidebar, logo row, logo, main area and
  // header is one the shell gives its own, and the sidebar has the shell's
  // width: the shell then replaces the frame without anything moving.
  it("has the shell's layout", async () => {
    const html = readFileSync(resolve(__dirname, "../../index.html"), "utf8");
    const frame = new DOMParser().parseFromString(html, "text/html").querySelector("[data-boot-frame]");
    expect(frame).not.toBeNull();
    await renderShell();
    const shell = container.firstElementChild!;
    for (const selector of [null, "aside", "aside > div", "aside img", "main", "main > header"]) {
      const drawn = selector ? frame!.querySelector(selector) : frame!;
      const real = selector ? shell.querySelector<HTMLElement>(selector) : (shell as HTMLElement);
      expect(drawn, `${selector} in the frame`).not.toBeNull();
      expect(real, `${selector} in the shell`).not.toBeNull();
      for (const name of drawn!.classList) {
        const width = /^w-\[(.+)\]$/.exec(name);
        if (width) expect(real!.style.width).toBe(width[1]);
        else expect(real!.classList, `${selector}: ${name}`).toContain(name);
      }
    }
  });
});
