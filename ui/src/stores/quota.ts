// The quota store's action that reads the quotas now. The core pushes the
// new readings with "quota-updated" before it replies; the rest of the
// quota store (its state, the subscription and the generation counter that
// drops late replies) comes with the Overview page.
import { api } from "../api/api";

export async function refreshQuotas(): Promise<void> {
  await api.quotaRefresh().catch(() => {});
}
