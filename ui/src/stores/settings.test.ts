import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../api/records";
import { settingsWith } from "../test-support/settings";

const api = vi.hoisted(() => ({ getSettings: vi.fn(), getSettingsError: vi.fn(), saveSettings: vi.fn() }));
const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
const heard = vi.hoisted(() => ({ settingsChanged: null as null | ((settings: unknown) => void) }));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast }));
vi.mock("../api/events", () => ({
  events: {
    onSettingsChanged: (handler: (settings: unknown) => void) => {
      heard.settingsChanged = handler;
      return Promise.resolve(() => {
        heard.settingsChanged = null;
      });
    },
  },
}));

const defaults: Settings = settingsWith({ setupDone: false });

// Each test starts with a store that has loaded nothing.
async function freshStore() {
  vi.resetModules();
  return import("./settings");
}

beforeEach(() => {
  vi.clearAllMocks();
});

describe("loadSettings", () => {
  it("adopts both replies and tells the listeners once", async () => {
    const store = await freshStore();
    api.getSettings.mockResolvedValue(defaults);
    api.getSettingsError.mockResolvedValue("settings.json is not valid (the problem is on line 3)");
    const heard = vi.fn();
    store.settingsStore.subscribe(heard);
    await store.loadSettings();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.settingsStore.get()).toEqual({
      settings: defaults,
      fileError: "settings.json is not valid (the problem is on line 3)",
      loadError: null,
    });
  });

  it("keeps what the first call gave when the second one fails", async () => {
    const store = await freshStore();
    api.getSettings.mockResolvedValue(defaults);
    api.getSettingsError.mockRejectedValue("the core is gone");
    await store.loadSettings();
    expect(store.settingsStore.get()).toEqual({ settings: defaults, fileError: null, loadError: "the core is gone" });
  });
});

describe("followSettings", () => {
  it("takes the settings the event carries and reads only the file's problem again", async () => {
    const store = await freshStore();
    api.getSettings.mockResolvedValue(defaults);
    api.getSettingsError.mockResolvedValue("settings.json is not valid (the problem is on line 3)");
    await store.loadSettings();
    const stop = await store.followSettings();

    const dark = settingsWith({ theme: "dark" });
    api.getSettingsError.mockResolvedValue(null);
    heard.settingsChanged!(dark);
    await vi.waitFor(() => expect(store.settingsStore.get().settings).toEqual(dark));
    expect(store.settingsStore.get().fileError).toBeNull();
    expect(api.getSettings).toHaveBeenCalledTimes(1);
    expect(api.getSettingsError).toHaveBeenCalledTimes(2);

    stop();
    expect(heard.settingsChanged).toBeNull();
  });

  it("keeps the later of two changes whose replies come back in the other order", async () => {
    const store = await freshStore();
    await store.followSettings();
    const replies: ((error: string | null) => void)[] = [];
    api.getSettingsError.mockImplementation(() => new Promise((resolve) => replies.push(resolve)));
    const dark = settingsWith({ theme: "dark" });
    const light = settingsWith({ theme: "light" });
    heard.settingsChanged!(dark);
    heard.settingsChanged!(light);
    replies[1](null);
    replies[0]("settings.json is not valid (the problem is on line 3)");
    await vi.waitFor(() => expect(store.settingsStore.get().settings).toEqual(light));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.settingsStore.get()).toEqual({ settings: light, fileError: null, loadError: null });
  });
});

describe("updateSettings", () => {
  it("does nothing before the first load: false, no call, no toast", async () => {
    const store = await freshStore();
    const change = vi.fn((s: Settings) => s);
    await expect(store.updateSettings(change)).resolves.toBe(false);
    expect(change).not.toHaveBeenCalled();
    expect(api.saveSettings).not.toHaveBeenCalled();
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("shows the value only once the core stored it, as the core normalised it", async () => {
    const store = await freshStore();
    store.setSettings(defaults);
    store.settingsStore.set({ fileError: "broken file" });
    let reply!: (settings: Settings) => void;
    api.saveSettings.mockReturnValue(new Promise((resolve) => (reply = resolve)));
    const saving = store.updateSettings((s) => ({ ...s, scanIntervalMinutes: 5000 }));
    expect(api.saveSettings).toHaveBeenCalledWith({ ...defaults, scanIntervalMinutes: 5000 }, defaults);
    expect(store.settingsStore.get().settings?.scanIntervalMinutes).toBe(15);
    reply({ ...defaults, scanIntervalMinutes: 1440 });
    await expect(saving).resolves.toBe(true);
    expect(store.settingsStore.get().settings?.scanIntervalMinutes).toBe(1440);
    expect(store.settingsStore.get().fileError).toBeNull();
  });

  it("keeps the old settings and tells the user when the save fails", async () => {
    const store = await freshStore();
    store.setSettings(defaults);
    api.saveSettings.mockRejectedValue("Cannot write settings.json: Not a directory (os error 20)");
    await expect(store.updateSettings((s) => ({ ...s, theme: "dark" }))).resolves.toBe(false);
    expect(store.settingsStore.get().settings).toBe(defaults);
    expect(toast.error).toHaveBeenCalledWith("Could not save settings", {
      description: "Cannot write settings.json: Not a directory (os error 20)",
    });
  });
});
