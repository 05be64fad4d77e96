// Whether the agents load what the harness folder holds, as the last scan
// saw it; null while the harness code is off or nothing was scanned.
import { useApp } from "../stores/app";
import { useSettings } from "../stores/settings";
import type { SyncStatus } from "../api/records";

export interface HarnessConnection {
  ok: boolean;
  error: string | null;
  drift: number;
}

export function harnessConnection(velorinCode: boolean, sync: SyncStatus | null | undefined): HarnessConnection | null {
  if (!velorinCode || !sync) return null;
  return { ok: sync.ok && sync.error === null, error: sync.error, drift: sync.drift.length };
}

export function useHarnessConnection(): HarnessConnection | null {
  const velorinCode = useSettings()?.velorinCode ?? false;
  const sync = useApp((s) => s.snapshot?.velorin.sync);
  return harnessConnection(velorinCode, sync);
}
