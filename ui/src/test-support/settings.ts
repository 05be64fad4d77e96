// Settings records for tests: the core's defaults with the given fields
// changed.
import type { Settings } from "../api/records";

export function settingsWith(change: Partial<Settings> = {}): Settings {
  return {
    velorinCode: false,
    roots: [],
    harnessPath: "",
    scanIntervalMinutes: 15,
    notify: { findings: true, quota: true, updates: true },
    theme: "system",
    palette: "warm",
    fonts: "geist",
    hiddenProviders: [],
    language: "system",
    setupDone: true,
    ...change,
  };
}
