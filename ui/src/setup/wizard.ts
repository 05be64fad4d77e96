// The setup wizard's choices, steps and finishing, apart from drawing them.
import { api } from "../api/api";
import type { Settings } from "../api/records";
import { markText } from "../i18n/i18n";
import { runScan } from "../stores/app";
import { setSettings, updateSettings } from "../stores/settings";
import { defaultHarnessFolder } from "./harnessFolder";
import { turnOffHarnessCode } from "../stores/harnessSwitch";

export type WizardMode = "code" | "essentials";
export type FolderChoice = "reuse" | "new";
export type WizardStep = "welcome" | "setup" | "folder" | "agents" | "subscriptions" | "ready";

export const stepLabels: Record<WizardStep, string> = {
  welcome: markText("Welcome"),
  setup: markText("Your setup"),
  folder: markText("Harness folder"),
  agents: markText("Agents"),
  subscriptions: markText("Subscriptions"),
  ready: markText("Ready"),
};

export interface WizardStart {
  step: number;
  mode: WizardMode;
  choice: FolderChoice;
  folderText: string;
}

// A user who set up before and runs the guide again with the code off
// starts in Essentials; everyone else starts with the code chosen.
export function initialWizardState(settings: Settings, reusable: boolean, startOnCode: boolean): WizardStart {
  return {
    step: startOnCode ? 1 : 0,
    mode: settings.setupDone && !settings.velorinCode && !startOnCode ? "essentials" : "code",
    choice: reusable && !settings.velorinCode ? "reuse" : "new",
    folderText: defaultHarnessFolder,
  };
}

// The folder step exists only while there is a folder to choose.
export function wizardSteps(mode: WizardMode, velorinCode: boolean): WizardStep[] {
  const folder: WizardStep[] = mode === "code" && !velorinCode ? ["folder"] : [];
  return ["welcome", "setup", ...folder, "agents", "subscriptions", "ready"];
}

export type FinishOutcome =
  // A new harness folder exists; setupDone waits for the migrate screen.
  | { kind: "created"; folder: string }
  | { kind: "done" }
  // Nothing more happened: a step failed and said so itself.
  | { kind: "stopped" };

// Carries the wizard's choices out. A failed harness command throws (the
// wizard shows it); a failed turn-off has shown its own toast.
export async function finishSetup(
  choices: { mode: WizardMode; choice: FolderChoice; folderText: string },
  velorinCode: boolean,
): Promise<FinishOutcome> {
  if (choices.mode === "code" && !velorinCode) {
    const stored =
      choices.choice === "reuse" ? await api.harnessEnable() : await api.harnessCreate(choices.folderText.trim());
    setSettings(stored);
    void runScan();
    if (choices.choice === "new") return { kind: "created", folder: stored.harnessPath };
  } else if (choices.mode === "essentials" && velorinCode) {
    if (!(await turnOffHarnessCode())) return { kind: "stopped" };
  }
  return (await saveSetupDone()) ? { kind: "done" } : { kind: "stopped" };
}

// A failed save has told the user with the settings store's toast.
export const saveSetupDone = (): Promise<boolean> =>
  updateSettings((settings) => ({ ...settings, setupDone: true }));
