// What the page knows of Velorin's own update: the update the core holds,
// the last check asked for from Settings, the dialog, and an installation
// this page started with its download progress. Nothing is persisted: after
// a start the page asks the core again.
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import type { AppUpdateInfo, DownloadProgress } from "../api/records";
import { inShell, type Unlisten } from "../api/transport";
import { currentLocale } from "../i18n/i18n";
import { createStore, useStore } from "./store";

export type UpdateCheck = { state: "checking" } | { state: "current" } | { state: "failed"; error: string };

export interface AppUpdateState {
  // Once set it stays: the page learns of updates, never of their withdrawal.
  available: AppUpdateInfo | null;
  check: UpdateCheck | null;
  dialogOpen: boolean;
  installing: boolean;
  progress: DownloadProgress | null;
  error: string | null;
}

export const appUpdateStore = createStore<AppUpdateState>({
  available: null,
  check: null,
  dialogOpen: false,
  installing: false,
  progress: null,
  error: null,
});

export const useAppUpdate = <S>(selector: (state: AppUpdateState) => S): S => useStore(appUpdateStore, selector);

// Subscribes to the core's update events and asks at once for an update the
// core found before the page started. Outside the desktop shell nothing
// happens. The returned function stops it: a status reply that arrives later
// is dropped, and each subscription ends as soon as it is in place.
export function startAppUpdateStore(): () => void {
  if (!inShell()) return () => {};
  let stopped = false;
  const subscriptions: Array<Promise<Unlisten>> = [
    events.onAppUpdateAvailable((info) => appUpdateStore.set({ available: info })),
    events.onAppUpdateOpen(() => appUpdateStore.set({ dialogOpen: true })),
    events.onAppUpdateProgress((progress) => appUpdateStore.set({ progress })),
  ];
  for (const subscription of subscriptions) subscription.catch(() => {});
  api
    .appUpdateStatus()
    .then((info) => {
      if (!stopped && info) appUpdateStore.set({ available: info });
    })
    .catch(() => {});
  return () => {
    if (stopped) return;
    stopped = true;
    for (const subscription of subscriptions) subscription.then((unlisten) => unlisten(), () => {});
  };
}

// The Settings row's check; one at a time.
export async function checkAppUpdateNow(): Promise<void> {
  if (appUpdateStore.get().check?.state === "checking") return;
  appUpdateStore.set({ check: { state: "checking" } });
  try {
    const info = await api.checkAppUpdate();
    if (info) appUpdateStore.set({ available: info, check: null });
    else appUpdateStore.set({ check: { state: "current" } });
  } catch (error) {
    appUpdateStore.set({ check: { state: "failed", error: errorText(error) } });
  }
}

// Opening keeps the last installation's error; closing clears it. While an
// installation runs the dialog cannot be closed.
export function setUpdateDialogOpen(open: boolean): void {
  const { installing, error } = appUpdateStore.get();
  if (!open && installing) return;
  appUpdateStore.set({ dialogOpen: open, error: open ? error : null });
}

// On success the core restarts the program, so only a failure comes back.
export async function installAppUpdateNow(): Promise<void> {
  appUpdateStore.set({ installing: true, progress: null, error: null });
  try {
    await api.installAppUpdate();
  } catch (error) {
    appUpdateStore.set({ error: errorText(error) });
  } finally {
    appUpdateStore.set({ installing: false });
  }
}

const megabyteFormats = new Map<string, Intl.NumberFormat>();

// Bytes as megabytes with exactly one decimal in the page's language:
// 1,572,864 bytes are "1.5 MB" in English and "1,5 MB" in Spanish.
export function formatMegabytes(bytes: number): string {
  const locale = currentLocale();
  let format = megabyteFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    megabyteFormats.set(locale, format);
  }
  return `${format.format(bytes / 1048576)} MB`;
}

// The download bar's fill in percent: 0 until the total is known (and when
// it is 0).
export function progressPercent(progress: DownloadProgress | null): number {
  if (!progress || !progress.total) return 0;
  return Math.min(100, (progress.downloaded / progress.total) * 100);
}
