// The settings as the core last stored them. Nothing is shown before the
// core has stored it: a change reaches the page only through a reply.
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import type { Settings } from "../api/records";
import { t } from "../i18n/i18n";
import { createStore, useStore } from "./store";

export interface SettingsState {
  settings: Settings | null;
  loadError: string | null;
  fileError: string | null;
}

export const settingsStore = createStore<SettingsState>({ settings: null, loadError: null, fileError: null });

export const useSettings = () => useStore(settingsStore, (s) => s.settings);
export const useSettingsLoadError = () => useStore(settingsStore, (s) => s.loadError);
export const useSettingsFileError = () => useStore(settingsStore, (s) => s.fileError);

// Reads the settings and the settings file's problem; the listeners hear of
// it once, at the end.
export async function loadSettings(): Promise<void> {
  const change: Partial<SettingsState> = {};
  try {
    change.settings = await api.getSettings();
    change.fileError = await api.getSettingsError();
    change.loadError = null;
  } catch (error) {
    change.loadError = errorText(error);
  }
  settingsStore.set(change);
}

// Follows the settings another process stored (velorin-cmd, a hand edit of
// settings.json): the core tells of them with the settings it now holds, and
// the page reads the file's problem again, which a file it could not use
// changed instead. Of two changes told at once, the later one stays.
// Resolves to what ends the following.
export async function followSettings(): Promise<() => void> {
  let told = 0;
  return events.onSettingsChanged(async (settings) => {
    const change: Partial<SettingsState> = { settings };
    const mine = ++told;
    try {
      change.fileError = await api.getSettingsError();
      change.loadError = null;
    } catch (error) {
      change.loadError = errorText(error);
    }
    if (mine === told) settingsStore.set(change);
  });
}

// Adopts the settings another command stored (the harness commands).
export function setSettings(settings: Settings): void {
  settingsStore.set({ settings, fileError: null });
}

// Stores `change` applied to the settings held now; the page shows the
// core's normalised copy once it replied. The held settings go with it: the
// core may have followed another process's change the page has not heard of
// yet, and a key the page left alone must keep that change. False while
// nothing is loaded and when the save fails (the old settings stay).
export async function updateSettings(change: (settings: Settings) => Settings): Promise<boolean> {
  const held = settingsStore.get().settings;
  if (!held) return false;
  try {
    const stored = await api.saveSettings(change(held), held);
    settingsStore.set({ settings: stored, fileError: null });
    return true;
  } catch (error) {
    toast.error(t("Could not save settings"), { description: errorText(error) });
    return false;
  }
}
