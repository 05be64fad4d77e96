import type { Settings } from "../api/records";

// The setup wizard is wanted until setup is done, or when the user opened it
// again; nothing is known before the settings are.
export function setupWanted(settings: Settings | null, setupOpen: boolean): boolean {
  return settings !== null && (!settings.setupDone || setupOpen);
}
