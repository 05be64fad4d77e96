import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QuotaSnapshot, Settings } from "../api/records";
import { settingsStore } from "../stores/settings";
import { buttonNamed, click, pageDriver, type PageDriver, settle, submit, typeInto } from "../test-support/page-driver";
import { settingsWith } from "../test-support/settings";
import { saveLanguage } from "./AppearanceSection";
import { connectionHint } from "./HarnessSection";
import { SettingsPage } from "./SettingsPage";
import { providerHint } from "./SubscriptionsSection";

const api = vi.hoisted(() => ({
  saveSettings: vi.fn(),
  scan: vi.fn(),
  appInfo: vi.fn(),
  testNotification: vi.fn(),
  harnessEnable: vi.fn(),
  harnessDisable: vi.fn(),
  harnessFolderReady: vi.fn(),
}));
const autostart = vi.hoisted(() => ({ isEnabled: vi.fn(), enable: vi.fn(), disable: vi.fn() }));
const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn(), info: vi.fn() }));
const quota = vi.hoisted(() => ({ refreshQuotas: vi.fn(), snapshot: null as QuotaSnapshot | null }));
vi.mock("../api/api", () => ({ api }));
vi.mock("../api/desktop", () => ({ autostart, clipboard: { writeText: vi.fn() } }));
vi.mock("sonner", () => ({ toast }));
vi.mock("../stores/quotaStore", () => ({
  refreshQuotas: quota.refreshQuotas,
  useQuota: () => ({ snapshot: quota.snapshot, error: null, liveError: null, refreshing: false, now: 0, stale: false }),
}));

let driver: PageDriver;
const byId = (id: string) => document.getElementById(id);
const input = (id: string) => byId(id) as HTMLInputElement;
const text = () => driver.container.textContent ?? "";

// The core stores what it is sent, with the interval clamped and the hidden
// providers sorted, as it does.
function storing(settings: Settings): Promise<Settings> {
  return Promise.resolve({
    ...settings,
    scanIntervalMinutes: Math.min(1440, Math.max(1, settings.scanIntervalMinutes)),
    hiddenProviders: [...settings.hiddenProviders].sort(),
  });
}

async function show(settings: Settings | null, extra: Partial<ReturnType<typeof settingsStore.get>> = {}) {
  settingsStore.set({ settings, loadError: null, fileError: null, ...extra });
  driver.render(<SettingsPage />);
  await settle();
}

beforeEach(() => {
  vi.clearAllMocks();
  quota.snapshot = null;
  api.saveSettings.mockImplementation(storing);
  api.scan.mockReturnValue(new Promise(() => {}));
  api.appInfo.mockResolvedValue({ version: "0.18.0", configDir: "/home/me/.config/dev.velorin.test", testing: true, updateKey: false });
  autostart.isEnabled.mockResolvedValue(false);
  driver = pageDriver();
});
afterEach(() => driver.unmount());

describe("SettingsPage while settings are missing", () => {
  it("shows the load failure, or placeholders while loading", async () => {
    await show(null, { loadError: "the core is gone" });
    expect(text()).toContain("Could not load settings");
    expect(text()).toContain("the core is gone");
    driver.render(<></>);
    await show(null);
    expect(text()).not.toContain("Could not load settings");
    expect(driver.container.querySelectorAll("[aria-hidden=true] .animate-pulse")).toHaveLength(6);
  });
});

describe("SettingsPage sections", () => {
  it("with the code off hides the harness rows, Findings and the roots, but keeps the clean-up while a folder is set", async () => {
    await show(settingsWith({ velorinCode: false, harnessPath: "/home/me/h" }));
    expect(input("velorin-code").getAttribute("aria-checked")).toBe("false");
    expect(text()).not.toContain("Harness folder");
    expect(text()).not.toContain("Connection with your agents");
    expect(byId("notify-findings")).toBeNull();
    expect(byId("root-path")).toBeNull();
    expect(buttonNamed("Clean the harness")).toBeDefined();

    act(() => settingsStore.set({ settings: settingsWith({ velorinCode: false, harnessPath: "" }) }));
    expect(buttonNamed("Clean the harness")).toBeUndefined();
    expect(buttonNamed("Uninstall Velorin")).toBeDefined();
  });

  it("with the code on shows every row, and the settings file's problem above them", async () => {
    await show(settingsWith({ velorinCode: true, harnessPath: "/home/me/h" }), {
      fileError: "settings.json is not valid (the problem is on line 3)",
    });
    expect(text()).toContain("Settings file could not be loaded");
    expect(text()).toContain("/home/me/h");
    for (const id of ["notify-findings", "notify-quota", "notify-updates", "root-path", "show-codex", "show-claude"]) {
      expect(byId(id), id).not.toBeNull();
    }
    expect(text()).toContain("v0.18.0");
  });

  it("flips a switch only after the core stored it", async () => {
    let reply!: (settings: Settings) => void;
    api.saveSettings.mockReturnValue(new Promise((resolve) => (reply = resolve)));
    await show(settingsWith());
    await click(byId("notify-quota"));
    expect(api.saveSettings).toHaveBeenCalledWith(settingsWith({ notify: { findings: true, quota: false, updates: true } }), settingsWith());
    expect(byId("notify-quota")!.getAttribute("aria-checked")).toBe("true");
    await act(async () => reply(settingsWith({ notify: { findings: true, quota: false, updates: true } })));
    expect(byId("notify-quota")!.getAttribute("aria-checked")).toBe("false");
  });

  it("hides and shows a provider back to the same list", async () => {
    await show(settingsWith({ hiddenProviders: ["claude"] }));
    await click(byId("show-codex"));
    expect(settingsStore.get().settings!.hiddenProviders).toEqual(["claude", "codex"]);
    await click(byId("show-codex"));
    expect(settingsStore.get().settings!.hiddenProviders).toEqual(["claude"]);
  });
});

describe("start at login", () => {
  it("cannot be used before it was read, and is read again after each change", async () => {
    let answer!: (on: boolean) => void;
    autostart.isEnabled.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    await show(settingsWith());
    const toggle = () => byId("start-at-login") as HTMLButtonElement;
    expect(toggle().disabled).toBe(true);
    await act(async () => answer(false));
    expect(toggle().disabled).toBe(false);

    autostart.enable.mockResolvedValue(null);
    autostart.isEnabled.mockResolvedValue(true);
    await click(toggle());
    expect(autostart.enable).toHaveBeenCalled();
    expect(toggle().getAttribute("aria-checked")).toBe("true");

    autostart.disable.mockRejectedValue("the autostart folder is a file");
    await click(toggle());
    expect(toast.error).toHaveBeenCalledWith("Could not change start at login", {
      description: "the autostart folder is a file",
    });
    expect(toggle().getAttribute("aria-checked")).toBe("true");
  });

  it("stays unusable when the read fails", async () => {
    autostart.isEnabled.mockRejectedValue("no config folder");
    await show(settingsWith());
    expect((byId("start-at-login") as HTMLButtonElement).disabled).toBe(true);
    expect(toast.error).toHaveBeenCalledWith("Could not read start at login", { description: "no config folder" });
  });
});

describe("the scan interval", () => {
  const save = () => buttonNamed("Save")!;

  it.each(["0", "-5", "2.5", "x"])("refuses %j without a save", async (entered) => {
    await show(settingsWith({ scanIntervalMinutes: 15 }));
    await typeInto(byId("scan-interval"), entered);
    await click(save());
    expect(toast.error).toHaveBeenCalledWith("Whole minutes, 1 or more");
    expect(api.saveSettings).not.toHaveBeenCalled();
  });

  it("stores the trimmed number and shows what the core stored", async () => {
    await show(settingsWith({ scanIntervalMinutes: 15 }));
    await typeInto(byId("scan-interval"), " 7 ");
    await submit(byId("scan-interval"));
    expect(api.saveSettings).toHaveBeenCalledWith(settingsWith({ scanIntervalMinutes: 7 }), settingsWith({ scanIntervalMinutes: 15 }));
    expect(input("scan-interval").value).toBe("7");
    expect(save().disabled).toBe(true);

    await typeInto(byId("scan-interval"), "5000");
    await click(save());
    expect(input("scan-interval").value).toBe("1440");
    // The core kept the same value when clamping again: the field still
    // shows what it stored.
    await typeInto(byId("scan-interval"), "9999");
    await click(save());
    expect(input("scan-interval").value).toBe("1440");
  });

  it("leaves Save disabled for the stored value with blanks around it", async () => {
    await show(settingsWith({ scanIntervalMinutes: 15 }));
    await typeInto(byId("scan-interval"), "  15 ");
    expect(save().disabled).toBe(true);
    await submit(byId("scan-interval"));
    expect(api.saveSettings).not.toHaveBeenCalled();
  });
});

describe("the project roots", () => {
  it("refuses a duplicate without a save, stores a trimmed new root and scans", async () => {
    await show(settingsWith({ velorinCode: true, roots: ["/home/me/code"] }));
    expect(buttonNamed("Add")!.disabled).toBe(true);
    await typeInto(byId("root-path"), "  /home/me/code ");
    await click(buttonNamed("Add"));
    expect(toast.info).toHaveBeenCalledWith("Already in the list");
    expect(api.saveSettings).not.toHaveBeenCalled();

    await typeInto(byId("root-path"), "  /home/me/work ");
    await click(buttonNamed("Add"));
    expect(settingsStore.get().settings!.roots).toEqual(["/home/me/code", "/home/me/work"]);
    expect(input("root-path").value).toBe("");
    expect(api.scan).toHaveBeenCalledTimes(1);

    await click(document.querySelector('[aria-label="Remove /home/me/code from project roots"]'));
    expect(settingsStore.get().settings!.roots).toEqual(["/home/me/work"]);
    expect(api.scan).toHaveBeenCalledTimes(2);
  });
});

describe("saveLanguage", () => {
  it("scans and reads the quotas again once the core stored the language, and not after a failed save", async () => {
    settingsStore.set({ settings: settingsWith() });
    await saveLanguage("es");
    expect(settingsStore.get().settings!.language).toBe("es");
    expect(api.scan).toHaveBeenCalledTimes(1);
    expect(quota.refreshQuotas).toHaveBeenCalledTimes(1);

    api.saveSettings.mockRejectedValue("cannot save settings.json: Not a directory (os error 20)");
    await saveLanguage("en");
    expect(settingsStore.get().settings!.language).toBe("es");
    expect(api.scan).toHaveBeenCalledTimes(1);
    expect(quota.refreshQuotas).toHaveBeenCalledTimes(1);
  });
});

describe("connectionHint", () => {
  it.each([
    [null, "Up to date. Velorin keeps your agents in line with the folder by itself: a change in the folder reaches them within seconds."],
    [{ ok: true, drift: [], error: null }, "Up to date. Velorin keeps your agents in line with the folder by itself: a change in the folder reaches them within seconds."],
    [{ ok: false, drift: ["a"], error: null }, "Velorin cannot bring one thing in line by itself. Review shows what and why."],
    [{ ok: false, drift: ["a", "b"], error: null }, "Velorin cannot bring 2 things in line by itself. Review shows what and why."],
    [{ ok: false, drift: ["a"], error: "cannot write CLAUDE.md" }, "Not connected: cannot write CLAUDE.md"],
  ])("for %j", (sync, hint) => {
    expect(connectionHint(sync)).toBe(hint);
  });
});

describe("providerHint", () => {
  const snapshot = {
    windows: [],
    accounts: [{ provider: "codex", email: "me@example.com", plan: "plus" }],
    history: [],
    codexError: null,
    claudeError: null,
    missing: ["claude"],
    historyError: null,
    refreshedAt: 1,
  } satisfies QuotaSnapshot;
  it.each([
    ["codex", false, snapshot, "ChatGPT Plus · me@example.com"],
    ["claude", false, snapshot, "Install Claude Code to see its quotas"],
    ["claude", true, snapshot, "Hidden: not checked"],
    ["codex", false, null, "Waiting for the first reading"],
  ] as const)("%s hidden=%j", (provider, hidden, quotas, hint) => {
    expect(providerHint(provider, hidden, quotas)).toBe(hint);
  });
});
