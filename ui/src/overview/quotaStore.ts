// Stand-in for the quota store until the Overview page is built: no
// readings, and a refresh that asks the core to read the quotas.
import { api } from "../api/api";
import type { QuotaSnapshot } from "../api/records";

export interface QuotaView {
  snapshot: QuotaSnapshot | null;
  error: string | null;
  liveError: string | null;
  refreshing: boolean;
  now: number;
  stale: boolean;
}

const idle: QuotaView = { snapshot: null, error: null, liveError: null, refreshing: false, now: 0, stale: false };

export function useQuota(): QuotaView {
  return idle;
}

export async function refreshQuotas(): Promise<void> {
  await api.quotaRefresh().catch(() => {});
}
