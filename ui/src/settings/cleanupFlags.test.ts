import { describe, expect, it } from "vitest";
import {
  cleanHarnessBoxes,
  cleanHarnessPlanFlags,
  cleanHarnessRunFlags,
  uninstallBoxes,
  uninstallPlanFlags,
  uninstallRunFlags,
} from "./cleanupFlags";

describe("the clean-harness dialog's flags", () => {
  // choices, harness path set -> plan flags (harness, codex, files, folder, registrations, data), run flags (codex, files, folder)
  it.each([
    ["the defaults", { codex: true, folder: true, everything: false }, true, [true, true, false, true, false, false], [true, false, true]],
    ["the defaults without a harness path", { codex: true, folder: true, everything: false }, false, [true, true, false, false, false, false], [true, false, true]],
    ["nothing extra", { codex: false, folder: false, everything: false }, true, [true, false, false, false, false, false], [false, false, false]],
    ["everything over unticked boxes", { codex: false, folder: false, everything: true }, true, [true, true, true, true, false, false], [true, true, true]],
    ["everything without a harness path", { codex: false, folder: false, everything: true }, false, [true, true, true, true, false, false], [true, true, true]],
  ])("%s", (_, choices, hasPath, plan, run) => {
    const p = cleanHarnessPlanFlags(choices, hasPath);
    expect([p.harness, p.codexSettings, p.instructionFiles, p.trashFolder, p.registrations, p.appData]).toEqual(plan);
    const r = cleanHarnessRunFlags(choices);
    expect([r.codexSettings, r.instructionFiles, r.trashFolder]).toEqual(run);
  });

  it("shows the other boxes ticked and locked while everything is on", () => {
    expect(cleanHarnessBoxes({ codex: false, folder: false, everything: true })).toEqual({
      codex: { checked: true, locked: true },
      folder: { checked: true, locked: true },
      everything: { checked: true, locked: false },
    });
    expect(cleanHarnessBoxes({ codex: false, folder: true, everything: false }).codex).toEqual({ checked: false, locked: false });
  });
});

describe("the uninstall dialog's flags", () => {
  const base = { harness: true, codex: true, folder: false, data: true, everything: false };
  // choices, harness path set -> plan flags (harness, codex, files, folder, registrations, data), run flags (harness, codex, files, folder, data)
  it.each([
    ["the defaults", base, true, [true, true, false, false, true, true], [true, true, false, false, true]],
    ["the folder chosen", { ...base, folder: true }, true, [true, true, false, true, true, true], [true, true, false, true, true]],
    ["the folder chosen without a harness path", { ...base, folder: true }, false, [true, true, false, false, true, true], [true, true, false, true, true]],
    ["harness off over ticked Codex and folder boxes", { ...base, harness: false, folder: true }, true, [false, false, false, false, true, true], [false, false, false, false, true]],
    ["only the data kept", { ...base, data: false }, true, [true, true, false, false, true, false], [true, true, false, false, false]],
    ["everything over unticked boxes", { harness: false, codex: false, folder: false, data: false, everything: true }, false, [true, true, true, true, true, true], [true, true, true, true, true]],
  ])("%s", (_, choices, hasPath, plan, run) => {
    const p = uninstallPlanFlags(choices, hasPath);
    expect([p.harness, p.codexSettings, p.instructionFiles, p.trashFolder, p.registrations, p.appData]).toEqual(plan);
    const r = uninstallRunFlags(choices);
    expect([r.harness, r.codexSettings, r.instructionFiles, r.trashFolder, r.appData]).toEqual(run);
  });

  it("locks the Codex and folder boxes unticked while harness is off, and every box under everything", () => {
    const off = uninstallBoxes({ ...base, harness: false, folder: true });
    expect(off.codex).toEqual({ checked: false, locked: true });
    expect(off.folder).toEqual({ checked: false, locked: true });
    expect(off.data).toEqual({ checked: true, locked: false });
    const all = uninstallBoxes({ harness: false, codex: false, folder: false, data: false, everything: true });
    for (const box of ["harness", "codex", "folder", "data"] as const) expect(all[box]).toEqual({ checked: true, locked: true });
  });
});
