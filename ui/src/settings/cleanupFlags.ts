// Which parts of the clean-up each dialog asks the core for. "Leave Velorin
// completely" overrides every other choice; in the uninstall dialog the
// Codex settings and the harness folder count only together with the
// harness clean-up itself.
import { markText } from "../i18n/i18n";

export interface CleanHarnessChoices {
  codex: boolean;
  folder: boolean;
  everything: boolean;
}

export interface UninstallChoices {
  harness: boolean;
  codex: boolean;
  folder: boolean;
  data: boolean;
  everything: boolean;
}

// What "Leave Velorin completely" means, in both dialogs.
export const leaveCompletelyText = markText(
  "Also moves your agents' whole instruction files (CLAUDE.md and AGENTS.md) to the Trash, with everything in them, not only what Velorin wrote. Without Velorin nothing keeps them up to date. Agents often create these files again from scratch when you start a new session.",
);

export const cleanHarnessDefaults: CleanHarnessChoices = { codex: true, folder: true, everything: false };
export const uninstallDefaults: UninstallChoices = {
  harness: true,
  codex: true,
  folder: false,
  data: true,
  everything: false,
};

export interface PlanFlags {
  harness: boolean;
  codexSettings: boolean;
  instructionFiles: boolean;
  trashFolder: boolean;
  registrations: boolean;
  appData: boolean;
}

export interface CleanRunFlags {
  codexSettings: boolean;
  instructionFiles: boolean;
  trashFolder: boolean;
}

export interface UninstallRunFlags {
  harness: boolean;
  codexSettings: boolean;
  instructionFiles: boolean;
  trashFolder: boolean;
  appData: boolean;
}

// A box as drawn: whether it shows a tick and whether it can be changed.
export interface BoxState {
  checked: boolean;
  locked: boolean;
}

export function cleanHarnessPlanFlags(c: CleanHarnessChoices, hasHarnessPath: boolean): PlanFlags {
  const e = c.everything;
  return {
    harness: true,
    codexSettings: c.codex || e,
    instructionFiles: e,
    trashFolder: (c.folder && hasHarnessPath) || e,
    registrations: false,
    appData: false,
  };
}

// The folder choice goes along even while its box is hidden: without a
// harness folder path the core touches no folder, so plan and run agree.
export function cleanHarnessRunFlags(c: CleanHarnessChoices): CleanRunFlags {
  const e = c.everything;
  return { codexSettings: c.codex || e, instructionFiles: e, trashFolder: c.folder || e };
}

export function cleanHarnessBoxes(c: CleanHarnessChoices): Record<"codex" | "folder" | "everything", BoxState> {
  const e = c.everything;
  return {
    codex: { checked: c.codex || e, locked: e },
    folder: { checked: c.folder || e, locked: e },
    everything: { checked: e, locked: false },
  };
}

export function uninstallPlanFlags(c: UninstallChoices, hasHarnessPath: boolean): PlanFlags {
  const e = c.everything;
  return {
    harness: c.harness || e,
    codexSettings: (c.harness && c.codex) || e,
    instructionFiles: e,
    trashFolder: (c.harness && c.folder && hasHarnessPath) || e,
    registrations: true,
    appData: c.data || e,
  };
}

export function uninstallRunFlags(c: UninstallChoices): UninstallRunFlags {
  const e = c.everything;
  return {
    harness: c.harness || e,
    codexSettings: (c.harness && c.codex) || e,
    instructionFiles: e,
    trashFolder: (c.harness && c.folder) || e,
    appData: c.data || e,
  };
}

export function uninstallBoxes(
  c: UninstallChoices,
): Record<"harness" | "codex" | "folder" | "data" | "everything", BoxState> {
  const e = c.everything;
  return {
    harness: { checked: c.harness || e, locked: e },
    codex: { checked: (c.harness && c.codex) || e, locked: e || !c.harness },
    folder: { checked: (c.harness && c.folder) || e, locked: e || !c.harness },
    data: { checked: c.data || e, locked: e },
    everything: { checked: e, locked: false },
  };
}
