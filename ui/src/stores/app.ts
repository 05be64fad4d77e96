// What the page knows of the scans: the last Snapshot, whether a scan runs,
// the last scan error, and the agent tools' checks, updates and installs.
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import { hostLabels } from "../api/labels";
import type { Finding, Host, InstallLine, Removal, Snapshot, ToolResult } from "../api/records";
import { t } from "../i18n/i18n";
import { refreshQuotas } from "./quotaStore";
import { createStore, useStore } from "./store";

export interface ToolUpdateRun {
  running: boolean;
  result?: ToolResult;
  error?: string;
}

export interface ToolInstallRun {
  running: boolean;
  lines: string[];
  result?: ToolResult;
  error?: string;
}

export interface AppState {
  snapshot: Snapshot | null;
  findings: ReadonlyMap<string, Finding>;
  loaded: boolean;
  scanning: boolean;
  error: string | null;
  checkingUpdates: boolean;
  updates: Partial<Record<Host, ToolUpdateRun>>;
  installs: Partial<Record<Host, ToolInstallRun>>;
}

const initialState: AppState = {
  snapshot: null,
  findings: new Map(),
  loaded: false,
  scanning: false,
  error: null,
  checkingUpdates: false,
  updates: {},
  installs: {},
};

export const appStore = createStore<AppState>(initialState);

export const useApp = <S>(selector: (state: AppState) => S): S => useStore(appStore, selector);

function findingsOf(snapshot: Snapshot): Map<string, Finding> {
  return new Map(snapshot.findings.map((finding) => [finding.id, finding]));
}

// Adopts a Snapshot; every adoption except the tool ones clears the error.
function adopt(snapshot: Snapshot, clearError = true, extra: Partial<AppState> = {}): void {
  appStore.set({
    snapshot,
    findings: findingsOf(snapshot),
    loaded: true,
    ...(clearError ? { error: null } : {}),
    ...extra,
  });
}

// The Snapshots the scan-finished event brought. A scan and a tool check
// send theirs as the event before their reply, which carries the same
// Snapshot once more: a page with a large home would otherwise adopt, and
// draw, each refresh twice.
let eventSnapshots = 0;

// Whether a scan runs: one this page asked for has not replied yet, or the
// core announced one that has not ended. A tool check sends the held
// Snapshot, patched, as "scan-finished" too, also while a scan runs, so that
// event does not end a scan: Refresh would look done while its scan still
// ran, and each further click would queue one more scan in the core.
let scansCalled = 0;
let scanAnnounced = false;
const scanningNow = () => scansCalled > 0 || scanAnnounced;

// Whether `snapshot` is the held one sent again (a tool check patches only
// its hosts) rather than a scan's own: a scan's Snapshot has a time and a
// duration of its own.
function republished(snapshot: Snapshot): boolean {
  const held = appStore.get().snapshot;
  return held !== null && held.scannedAt === snapshot.scannedAt && held.durationMs === snapshot.durationMs;
}

function adoptEvent(snapshot: Snapshot): void {
  eventSnapshots++;
  if (!republished(snapshot)) scanAnnounced = false;
  adopt(snapshot, true, { scanning: scanningNow() });
}

// Adopts a command's reply unless, while the command ran, the event brought
// a Snapshot of the same scan or a later one: that one is the reply's own,
// or newer (an approval made meanwhile, or a scan that ended between a tool
// check's event and its reply), and stays. The times are UTC texts of one
// form, so they order as texts.
function adoptReply(reply: Snapshot, eventsBefore: number, clearError: boolean): void {
  const held = appStore.get().snapshot;
  if (eventSnapshots > eventsBefore && held !== null && held.scannedAt >= reply.scannedAt) {
    if (clearError) appStore.set({ error: null });
    return;
  }
  adopt(reply, clearError);
}

let started = false;

// Subscribes to the scan and tool events, all at once, then asks for the
// last Snapshot. The subscriptions live as long as the page.
export async function startAppStore(): Promise<void> {
  if (started) return;
  started = true;
  try {
    await Promise.all([
      events.onScanStarted(() => {
        scanAnnounced = true;
        appStore.set({ scanning: true });
      }),
      events.onScanFinished(adoptEvent),
      events.onScanFailed((error) => {
        scanAnnounced = false;
        appStore.set({ scanning: scanningNow(), error });
      }),
      events.onUpdateFinished(finishToolUpdate),
      events.onInstallOutput((line: InstallLine) => appendInstallLine(line.host, line.line)),
      events.onInstallFinished(finishToolInstall),
    ]);
    const snapshot = await api.getSnapshot();
    if (snapshot) adopt(snapshot);
    else appStore.set({ loaded: true });
  } catch (error) {
    appStore.set({ loaded: true, error: errorText(error) });
  }
}

// Runs a scan. Overlapping calls are left to the core, which runs scans one
// at a time.
export async function runScan(): Promise<void> {
  scansCalled++;
  appStore.set({ scanning: true });
  const eventsBefore = eventSnapshots;
  try {
    adoptReply(await api.scan(), eventsBefore, true);
  } catch (error) {
    appStore.set({ error: errorText(error) });
  } finally {
    scansCalled--;
    appStore.set({ scanning: scanningNow() });
  }
}

export async function validateFindings(ids: string[], note: string | null): Promise<boolean> {
  try {
    adopt(await api.validate(ids, note));
    toast.success(ids.length === 1 ? t("Validated") : t("Validated {{count}} findings", { count: ids.length }));
    return true;
  } catch (error) {
    toast.error(t("Could not validate"), { description: errorText(error) });
    return false;
  }
}

export async function unvalidateFindings(ids: string[]): Promise<boolean> {
  try {
    adopt(await api.unvalidate(ids));
    toast.success(ids.length === 1 ? t("Approval removed") : t("Removed {{count}} approvals", { count: ids.length }));
    return true;
  } catch (error) {
    toast.error(t("Could not remove the approval"), { description: errorText(error) });
    return false;
  }
}

// Carries a removal out. A failure reaches the caller (the removal dialog
// shows it).
export async function applyRemoval(removal: Removal): Promise<void> {
  adopt(await api.remove(removal));
}

// --- Agent tools ---------------------------------------------------------------

// Patches only the result's host (version and tool) in the held Snapshot;
// the error is kept. Applying the same result twice changes nothing.
export function applyToolResult(result: ToolResult): void {
  const { snapshot } = appStore.get();
  if (!snapshot) return;
  const hosts = snapshot.hosts.map((host) =>
    host.host === result.host ? { ...host, version: result.tool.version, tool: result.tool } : host,
  );
  adopt({ ...snapshot, hosts }, false);
}

export function finishToolUpdate(result: ToolResult): void {
  applyToolResult(result);
  appStore.set({ updates: { ...appStore.get().updates, [result.host]: { running: false, result } } });
}

// Lines count only while an install of that host runs.
export function appendInstallLine(host: Host, line: string): void {
  const run = appStore.get().installs[host];
  if (!run?.running) return;
  appStore.set({ installs: { ...appStore.get().installs, [host]: { ...run, lines: [...run.lines, line] } } });
}

// The result arrives twice (event and reply); only the first one that ends
// a running install starts the quota refresh.
export function finishToolInstall(result: ToolResult): void {
  applyToolResult(result);
  const run = appStore.get().installs[result.host];
  appStore.set({
    installs: { ...appStore.get().installs, [result.host]: { running: false, lines: run?.lines ?? [], result } },
  });
  // A newly installed tool can report quotas now.
  if (result.ok && run?.running) void refreshQuotas();
}

export async function checkToolUpdates(): Promise<void> {
  appStore.set({ checkingUpdates: true });
  const eventsBefore = eventSnapshots;
  try {
    adoptReply(await api.checkUpdates(), eventsBefore, false);
  } catch (error) {
    toast.error(t("Could not check for updates"), { description: errorText(error) });
  } finally {
    appStore.set({ checkingUpdates: false });
  }
}

export async function runToolUpdate(host: Host): Promise<void> {
  const name = hostLabels[host];
  appStore.set({ updates: { ...appStore.get().updates, [host]: { running: true } } });
  let result: ToolResult;
  try {
    result = await api.updateTool(host);
  } catch (error) {
    const text = errorText(error);
    appStore.set({ updates: { ...appStore.get().updates, [host]: { running: false, error: text } } });
    toast.error(t("Could not update {{name}}", { name }), { description: text });
    return;
  }
  finishToolUpdate(result);
  if (result.ok) toast.success(t("{{name}} updated", { name }), { description: result.message });
  else toast.error(t("{{name}} update failed", { name }), { description: result.message });
}

export async function runToolInstall(host: Host): Promise<void> {
  const name = hostLabels[host];
  appStore.set({ installs: { ...appStore.get().installs, [host]: { running: true, lines: [] } } });
  let result: ToolResult;
  try {
    result = await api.installTool(host);
  } catch (error) {
    const text = errorText(error);
    const lines = appStore.get().installs[host]?.lines ?? [];
    appStore.set({ installs: { ...appStore.get().installs, [host]: { running: false, lines, error: text } } });
    toast.error(t("Could not install {{name}}", { name }), { description: text });
    return;
  }
  finishToolInstall(result);
  if (result.ok) toast.success(t("{{name}} installed", { name }), { description: result.message });
  else toast.error(t("{{name}} install failed", { name }), { description: result.message });
}
