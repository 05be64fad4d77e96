// Quota records for tests: nothing read yet, refreshed at `refreshedAt`,
// with the given fields changed.
import type { QuotaSnapshot } from "../api/records";
import type { QuotaView } from "../stores/quotaStore";

export function quotaSnapshot(refreshedAt: QuotaSnapshot["refreshedAt"], change: Partial<QuotaSnapshot> = {}): QuotaSnapshot {
  return {
    windows: [],
    accounts: [],
    history: [],
    codexError: null,
    claudeError: null,
    missing: [],
    historyError: null,
    refreshedAt,
    ...change,
  };
}

// What the quota store shows at `now` before anything arrived, with the
// given fields changed.
export function quotaView(now: number, change: Partial<QuotaView> = {}): QuotaView {
  return { snapshot: null, error: null, liveError: null, refreshing: false, now, stale: false, ...change };
}
