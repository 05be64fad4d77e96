import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../api/records";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { settingsStore } from "../stores/settings";
import { host, snapshot, tool } from "../test-support/records";
import { settingsWith } from "../test-support/settings";
import { harnessFolderIn } from "./harnessFolder";
import { MigratePromptScreen } from "./MigratePromptScreen";
import { SetupGate } from "./SetupGate";
import { SetupWizard } from "./SetupWizard";
import { TurnOnDialog } from "./TurnOnDialog";
import { finishSetup, initialWizardState, wizardSteps } from "./wizard";
import { buttonNamed, pagePerTest, press } from "../test-support/page-driver";

const api = vi.hoisted(() => ({
  harnessCreate: vi.fn(),
  harnessEnable: vi.fn(),
  harnessDisable: vi.fn(),
  harnessFolderReady: vi.fn(),
  saveSettings: vi.fn(),
  scan: vi.fn(),
  pickFolder: vi.fn(),
}));
const clipboard = vi.hoisted(() => ({ writeText: vi.fn() }));
const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("../api/desktop", () => ({ clipboard, appWindow: {} }));
vi.mock("sonner", () => ({ toast }));

// A user who has not finished the setup yet.
const settings = (change: Partial<Settings> = {}): Settings =>
  settingsWith({ scanIntervalMinutes: 10, language: "en", setupDone: false, ...change });

const initialNav = navStore.get();
beforeEach(() => {
  vi.clearAllMocks();
  api.scan.mockResolvedValue(snapshot());
  // The core stores what it is given.
  api.saveSettings.mockImplementation((stored: Settings) => Promise.resolve(stored));
  navStore.set(initialNav);
  appStore.set({ snapshot: null });
  settingsStore.set({ settings: null });
});
const page = pagePerTest();
const { render } = page;
const text = () => document.body.textContent ?? "";
const progress = () => document.body.querySelector("[data-progress]")?.textContent;

describe("the wizard's start", () => {
  it.each<[string, Partial<Settings>, boolean, boolean, object]>([
    ["a new user", { setupDone: false }, false, false, { step: 0, mode: "code", choice: "new" }],
    ["a new user with a folder from before", { setupDone: false }, true, false, { step: 0, mode: "code", choice: "reuse" }],
    ["the guide again, code off", { setupDone: true }, true, false, { step: 0, mode: "essentials", choice: "reuse" }],
    ["the guide again, code on", { setupDone: true, velorinCode: true }, true, false, { step: 0, mode: "code", choice: "new" }],
    ["turning the code on", { setupDone: true }, false, true, { step: 1, mode: "code", choice: "new" }],
    ["turning the code on, folder from before", { setupDone: true }, true, true, { step: 1, mode: "code", choice: "reuse" }],
  ])("%s", (_, change, reusable, startOnCode, expected) => {
    expect(initialWizardState(settings(change), reusable, startOnCode)).toEqual({
      ...expected,
      folderText: "~/velorin-harness",
    });
  });

  it.each([
    ["code", false, 6],
    ["essentials", false, 5],
    ["code", true, 5],
    ["essentials", true, 5],
  ] as const)("%s with the code on: %s has %i steps", (mode, on, count) => {
    expect(wizardSteps(mode, on)).toHaveLength(count);
  });
});

describe("finishSetup", () => {
  const choices = { mode: "code", choice: "new", folderText: "  ~/my-harness " } as const;

  it("creates a new folder from the trimmed text, scans, and leaves setupDone to the migrate screen", async () => {
    settingsStore.set({ settings: settings() });
    api.harnessCreate.mockResolvedValue(settings({ velorinCode: true, harnessPath: "/home/me/my-harness" }));
    await expect(finishSetup(choices, false)).resolves.toEqual({ kind: "created", folder: "/home/me/my-harness" });
    expect(api.harnessCreate).toHaveBeenCalledWith("~/my-harness");
    expect(api.scan).toHaveBeenCalled();
    expect(api.saveSettings).not.toHaveBeenCalled();
    expect(settingsStore.get().settings).toMatchObject({ velorinCode: true, setupDone: false });
  });

  it("re-uses the folder from before, then saves setupDone", async () => {
    settingsStore.set({ settings: settings() });
    api.harnessEnable.mockResolvedValue(settings({ velorinCode: true, harnessPath: "/home/me/h" }));
    await expect(finishSetup({ ...choices, choice: "reuse" }, false)).resolves.toEqual({ kind: "done" });
    expect(api.harnessCreate).not.toHaveBeenCalled();
    expect(api.saveSettings).toHaveBeenCalledWith(
      settings({ velorinCode: true, harnessPath: "/home/me/h", setupDone: true }),
      settings({ velorinCode: true, harnessPath: "/home/me/h" }),
    );
  });

  it("turns the code off for Essentials, then saves setupDone; a failed turn-off saves nothing", async () => {
    settingsStore.set({ settings: settings({ velorinCode: true }) });
    api.harnessDisable.mockResolvedValue(settings({ velorinCode: false }));
    await expect(finishSetup({ ...choices, mode: "essentials" }, true)).resolves.toEqual({ kind: "done" });
    expect(api.saveSettings).toHaveBeenCalledWith(settings({ setupDone: true }), settings());

    vi.clearAllMocks();
    settingsStore.set({ settings: settings({ velorinCode: true }) });
    api.harnessDisable.mockRejectedValue("cannot unwire");
    await expect(finishSetup({ ...choices, mode: "essentials" }, true)).resolves.toEqual({ kind: "stopped" });
    expect(api.saveSettings).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith("Could not turn the Velorin code off", { description: "cannot unwire" });
  });

  it("changes nothing but setupDone when the code is already on", async () => {
    settingsStore.set({ settings: settings({ velorinCode: true }) });
    await expect(finishSetup(choices, true)).resolves.toEqual({ kind: "done" });
    expect(api.harnessCreate).not.toHaveBeenCalled();
    expect(api.harnessEnable).not.toHaveBeenCalled();
    expect(api.saveSettings).toHaveBeenCalledWith(settings({ velorinCode: true, setupDone: true }), settings({ velorinCode: true }));
  });
});

describe("SetupWizard", () => {
  it("starts with the keyboard on the first screen's own button, not on Skip for now", () => {
    settingsStore.set({ settings: settings() });
    render(<SetupWizard settings={settings()} reusable={false} startOnCode={false} />);
    expect(document.activeElement?.textContent).toBe("Get started");
  });

  it("takes the setup's choice as one Tab stop whose arrow keys move the choice", async () => {
    settingsStore.set({ settings: settings() });
    render(<SetupWizard settings={settings()} reusable={false} startOnCode={false} />);
    await press("Get started");
    const radios = () => [...document.body.querySelectorAll<HTMLElement>("[role=radio]")];
    const arrow = (key: string) =>
      act(async () => {
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      });
    expect(radios().map((radio) => radio.tabIndex)).toEqual([0, -1]);
    act(() => radios()[0].focus());
    await arrow("ArrowDown");
    expect(progress()).toBe("2 / 5 · Your setup");
    expect(radios().map((radio) => [radio.getAttribute("aria-checked"), radio.tabIndex])).toEqual([["false", -1], ["true", 0]]);
    expect(document.activeElement).toBe(radios()[1]);
    await arrow("ArrowUp");
    expect(progress()).toBe("2 / 6 · Your setup");
    expect(document.activeElement).toBe(radios()[0]);
  });

  it("follows the mode in its step count and keeps the ready step with a failed create", async () => {
    settingsStore.set({ settings: settings() });
    render(<SetupWizard settings={settings()} reusable={false} startOnCode={false} />);
    expect(progress()).toBe("1 / 6 · Welcome");
    expect(buttonNamed("Back")).toBeUndefined();
    await press("Get started");
    expect(progress()).toBe("2 / 6 · Your setup");
    const choose = (at: number) =>
      act(async () => (document.body.querySelectorAll("[role=radio]")[at] as HTMLElement).click());
    await choose(1);
    expect(progress()).toBe("2 / 5 · Your setup");
    await choose(0);
    expect(progress()).toBe("2 / 6 · Your setup");
    expect(document.body.querySelector("[aria-label='Step 2 of 6']")).not.toBeNull();

    await press("Continue");
    expect(progress()).toBe("3 / 6 · Harness folder");
    const field = document.getElementById("setup-folder") as HTMLInputElement;
    expect(field.value).toBe("~/velorin-harness");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, "  ");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // Disabled, or only saying so while it keeps the keyboard.
    const continueButton = buttonNamed("Continue")!;
    expect(continueButton.disabled || continueButton.getAttribute("aria-disabled") === "true").toBe(true);
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, "/tmp/taken");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await press("Continue");
    expect(text()).toContain("Looking for your agents…");
    await press("Continue");
    await press("Continue");
    expect(progress()).toBe("6 / 6 · Ready");

    const refusal = "/tmp/taken already exists and is not empty.";
    api.harnessCreate.mockRejectedValue(refusal);
    await press("Start using Velorin");
    expect(api.harnessCreate).toHaveBeenCalledWith("/tmp/taken");
    expect(progress()).toBe("6 / 6 · Ready");
    expect(text()).toContain("Could not finish the setup");
    expect(text()).toContain(refusal);
    expect(buttonNamed("Start using Velorin")!.disabled).toBe(false);
    expect(api.saveSettings).not.toHaveBeenCalled();
  });

  it("saves only setupDone when skipped", async () => {
    settingsStore.set({ settings: settings() });
    navStore.set({ setupOpen: true });
    render(<SetupWizard settings={settings()} reusable={false} startOnCode={false} />);
    await press("Skip for now");
    expect(api.saveSettings).toHaveBeenCalledWith(settings({ setupDone: true }), settings());
    expect(navStore.get().setupOpen).toBe(false);
  });
});

describe("SetupGate", () => {
  it("draws nothing until harness_folder_ready answers, and takes a failure as not reusable", async () => {
    let refuse!: (error: string) => void;
    api.harnessFolderReady.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    settingsStore.set({ settings: settings({ setupDone: true, harnessPath: "/home/me/h" }) });
    render(<SetupGate />);
    expect(api.harnessFolderReady).not.toHaveBeenCalled();

    await act(async () => navStore.set({ setupOpen: true, setupCode: true }));
    expect(api.harnessFolderReady).toHaveBeenCalledTimes(1);
    expect(progress()).toBeUndefined();
    await act(async () => refuse("settings unreadable"));
    // Not reusable: the folder step offers only a new folder.
    expect(progress()).toBe("2 / 6 · Your setup");
    await press("Continue");
    expect(document.body.querySelector("[aria-label='Which folder']")).toBeNull();
  });
});

describe("MigratePromptScreen", () => {
  it("with no agent installed offers no Start button, and its footer button is the brand one", async () => {
    appStore.set({ snapshot: snapshot({ hosts: [host("claude", { tool: tool({ executable: null }) })] }) });
    render(<MigratePromptScreen folder="/home/me/h" />);
    expect(text()).not.toContain("Start in");
    expect(buttonNamed("Not now")!.dataset.variant).toBe("brand");
  });

  it("copies the prompt, then a Start button saves setupDone and starts the agent in the folder", async () => {
    settingsStore.set({ settings: settings({ velorinCode: true }) });
    navStore.set({ setupOpen: true });
    appStore.set({ snapshot: snapshot({ hosts: [host("claude"), host("codex", { tool: tool({ executable: null }) })] }) });
    clipboard.writeText.mockResolvedValue(null);
    render(<MigratePromptScreen folder="/home/me/h" />);
    const prompt = document.body.querySelector("[data-migrate-prompt]")!.textContent!;
    expect(prompt).toContain("harness folder at /home/me/h.");
    expect(buttonNamed("Not now")!.dataset.variant).toBe("outline");

    await press("Copy the prompt");
    expect(clipboard.writeText).toHaveBeenCalledWith(prompt);
    expect(buttonNamed("Copied")).toBeDefined();
    expect(buttonNamed("Done")).toBeDefined();
    expect(buttonNamed("Start in Codex")).toBeUndefined();

    await press("Start in Claude Code");
    expect(api.saveSettings).toHaveBeenCalledWith(settings({ velorinCode: true, setupDone: true }), settings({ velorinCode: true }));
    expect(navStore.get()).toMatchObject({
      setupOpen: false,
      page: "sessions",
      launch: { agent: "claude", path: "/home/me/h", prompt },
    });
  });
});

describe("TurnOnDialog", () => {
  it("re-uses the folder from before when one is set, and creates a new one from the trimmed text on Enter", async () => {
    settingsStore.set({ settings: settings({ harnessPath: "/home/me/old-harness" }) });
    const onOpenChange = vi.fn();
    render(<TurnOnDialog open onOpenChange={onOpenChange} />);
    expect(document.body.querySelector("[data-harness-path]")!.textContent).toBe("/home/me/old-harness");

    await act(async () => (document.body.querySelector("[role=radio][aria-checked=false]") as HTMLElement).click());
    const field = document.getElementById("harness-path") as HTMLInputElement;
    expect(field.value).toBe("~/velorin-harness");
    api.harnessCreate.mockResolvedValue(settings({ velorinCode: true, harnessPath: "/home/me/velorin-harness" }));
    await act(async () => field.form!.requestSubmit());
    expect(api.harnessCreate).toHaveBeenCalledWith("~/velorin-harness");
    expect(api.scan).toHaveBeenCalled();
    expect(settingsStore.get().settings!.velorinCode).toBe(true);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe("harnessFolderIn", () => {
  it.each([
    ["/home/me/code", "/home/me/code/velorin-harness"],
    ["C:\\Users\\me", "C:\\Users\\me\\velorin-harness"],
    ["\\\\server\\share", "\\\\server\\share\\velorin-harness"],
    // On Linux "\" is part of a name: the folder goes inside the one picked.
    ["/home/me/a\\b", "/home/me/a\\b/velorin-harness"],
    ["/", "/velorin-harness"],
  ])("puts the folder inside %j", (picked, expected) => {
    expect(harnessFolderIn(picked)).toBe(expected);
  });
});
