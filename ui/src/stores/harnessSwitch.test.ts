import { beforeEach, describe, expect, it, vi } from "vitest";
import { settingsStore } from "./settings";
import { settingsWith } from "../test-support/settings";
import { turnOffHarnessCode } from "./harnessSwitch";

const api = vi.hoisted(() => ({ harnessDisable: vi.fn(), scan: vi.fn() }));
const toast = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast }));

beforeEach(() => {
  vi.clearAllMocks();
  api.scan.mockReturnValue(new Promise(() => {}));
  settingsStore.set({ settings: settingsWith({ velorinCode: true, harnessPath: "/home/me/h" }), fileError: "old problem" });
});

describe("turnOffHarnessCode", () => {
  it("adopts the stored settings and scans, without asking", async () => {
    const stored = settingsWith({ velorinCode: false, harnessPath: "/home/me/h" });
    api.harnessDisable.mockResolvedValue(stored);
    expect(await turnOffHarnessCode()).toBe(true);
    expect(settingsStore.get()).toMatchObject({ settings: stored, fileError: null });
    expect(api.scan).toHaveBeenCalledTimes(1);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("keeps the settings, does not scan and says why on failure", async () => {
    const held = settingsStore.get().settings;
    api.harnessDisable.mockRejectedValue("cannot write /home/me/.claude/CLAUDE.md: Is a directory (os error 21)");
    expect(await turnOffHarnessCode()).toBe(false);
    expect(settingsStore.get().settings).toBe(held);
    expect(api.scan).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith("Could not turn the Velorin code off", {
      description: "cannot write /home/me/.claude/CLAUDE.md: Is a directory (os error 21)",
    });
  });
});
