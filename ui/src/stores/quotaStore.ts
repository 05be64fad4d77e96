// The quotas as the core last reported them. The store runs while anything
// draws it: the first subscriber starts it (the "quota-updated" subscription,
// the first quota_snapshot and a one-minute clock), the last one stops it.
import { useSyncExternalStore } from "react";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import type { QuotaSnapshot } from "../api/records";
import type { Unlisten } from "../api/transport";
import { t } from "../i18n/i18n";
import { createStore } from "./store";

interface QuotaState {
  snapshot: QuotaSnapshot | null;
  error: string | null;
  liveError: string | null;
  refreshing: boolean;
  // Seconds since the epoch, with fractions.
  now: number;
}

export interface QuotaView {
  snapshot: QuotaSnapshot | null;
  // The failed read, else the failed subscription.
  error: string | null;
  liveError: string | null;
  refreshing: boolean;
  now: number;
  // A snapshot is held and it was never refreshed or is over 15 minutes old.
  stale: boolean;
}

// After this long without a refresh the readings no longer count as current.
const STALE_AFTER = 900;
const TICK_MS = 60_000;

const clock = () => Date.now() / 1000;

const store = createStore<QuotaState>({
  snapshot: null,
  error: null,
  liveError: null,
  refreshing: false,
  now: clock(),
});

// Increased by every adopted snapshot: a reply to a request sent before an
// event brought a newer snapshot is older than it and is dropped.
let generation = 0;
// Which run of the store is the current one; 0 while stopped. A reply or a
// subscription that belongs to an earlier run is dropped.
let run = 0;
let runs = 0;
let subscribers = 0;
let unlisten: Unlisten | null = null;
let ticker: ReturnType<typeof setInterval> | null = null;

// The latest instant a date of the page holds (8.64e15 ms either side of
// 1970). A tool may report any reset time; past this one it is shown as
// unknown, since formatting it would throw while the sidebar is drawn.
const LATEST_DATE_SECONDS = 8.64e12;

function withShowableResets(snapshot: QuotaSnapshot): QuotaSnapshot {
  const showable = (at: number | null) => at === null || Math.abs(at) <= LATEST_DATE_SECONDS;
  if (snapshot.windows.every((window) => showable(window.resetsAt))) return snapshot;
  const windows = snapshot.windows.map((window) =>
    showable(window.resetsAt) ? window : { ...window, resetsAt: null },
  );
  return { ...snapshot, windows };
}

function adopt(snapshot: QuotaSnapshot): void {
  generation++;
  store.set({ snapshot: withShowableResets(snapshot), error: null, now: clock() });
}

function start(): void {
  const current = ++runs;
  run = current;
  const remembered = generation;
  const live = () => run === current;
  store.set({ now: clock() });

  events
    .onQuotaUpdated((snapshot) => {
      if (live()) adopt(snapshot);
    })
    .then(
      (handle) => {
        if (!live()) {
          handle();
          return;
        }
        unlisten = handle;
        store.set({ liveError: null });
      },
      (error: unknown) => {
        if (live()) store.set({ liveError: t("Live updates unavailable: {{error}}", { error: errorText(error) }) });
      },
    );

  api.quotaSnapshot().then(
    (snapshot) => {
      if (live() && generation === remembered) adopt(snapshot);
    },
    (error: unknown) => {
      if (live() && generation === remembered) store.set({ error: errorText(error) });
    },
  );

  ticker = setInterval(() => store.set({ now: clock() }), TICK_MS);
}

function stop(): void {
  run = 0;
  unlisten?.();
  unlisten = null;
  if (ticker !== null) clearInterval(ticker);
  ticker = null;
}

function subscribe(listener: () => void): () => void {
  const off = store.subscribe(listener);
  if (subscribers++ === 0) start();
  return () => {
    off();
    if (--subscribers === 0) stop();
  };
}

let viewOf: QuotaState | null = null;
let view: QuotaView | null = null;

function currentView(): QuotaView {
  const state = store.get();
  if (state !== viewOf || !view) {
    const refreshedAt = state.snapshot?.refreshedAt;
    viewOf = state;
    view = {
      ...state,
      error: state.error ?? state.liveError,
      stale: state.snapshot !== null && (refreshedAt === null || state.now - refreshedAt! > STALE_AFTER),
    };
  }
  return view;
}

export function useQuota(): QuotaView {
  return useSyncExternalStore(subscribe, currentView);
}

// Reads the quotas now; a request made while one runs is dropped.
export async function refreshQuotas(): Promise<void> {
  if (store.get().refreshing) return;
  store.set({ refreshing: true });
  const remembered = generation;
  try {
    const snapshot = await api.quotaRefresh();
    if (generation === remembered) adopt(snapshot);
  } catch (error) {
    store.set({ error: errorText(error) });
  } finally {
    store.set({ refreshing: false });
  }
}
