// What the Sessions page derives from its records: the order of spaces, the
// selected session, states and their tones, checkout texts and the rule for
// confirming an end or a removal.
import { hostLabels } from "../api/labels";
import type { Host, SessionState, SessionView, Snapshot, Space, Worktree } from "../api/records";
import { markText, t } from "../i18n/i18n";
import type { Tone } from "../widgets/colours";
import type { SessionRuntime } from "./runtime";

export interface WorktreeState {
  worktrees: Worktree[];
  error: string | null;
}

export type SessionActionKind = "end" | "remove";
export interface SessionAction {
  id: string;
  kind: SessionActionKind;
}

export const stateTones: Record<SessionState, Tone> = {
  unknown: "neutral",
  idle: "ok",
  working: "info",
  waiting: "warn",
  running: "info",
  ended: "neutral",
};

export const stateLabels: Record<SessionState, string> = {
  unknown: markText("Unknown"),
  idle: markText("Idle"),
  working: markText("Working"),
  waiting: markText("Waiting"),
  running: markText("Running"),
  ended: markText("Ended"),
};

export const activeStates: readonly SessionState[] = ["working", "waiting", "running"];

// By name in the current locale, ignoring case and accents; equal names by path.
export function sortSpaces(spaces: readonly Space[], locale: string): Space[] {
  const names = new Intl.Collator(locale, { sensitivity: "base" });
  return [...spaces].sort((a, b) => names.compare(a.name, b.name) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

// The hosts whose tool has an executable, in the Snapshot's order; null
// while there is no Snapshot.
export function installedAgents(snapshot: Snapshot | null): Host[] | null {
  if (!snapshot) return null;
  return snapshot.hosts.filter((host) => host.tool.executable !== null).map((host) => host.host);
}

// The chosen session, else the first session of the first listed space
// that has sessions.
export function selectedSession(
  views: readonly SessionView[],
  orderedSpaces: readonly Space[],
  selectedId: string | null,
): SessionView | null {
  const chosen = selectedId === null ? undefined : views.find((view) => view.id === selectedId);
  if (chosen) return chosen;
  for (const space of orderedSpaces) {
    const first = views.find((view) => view.spaceId === space.id);
    if (first) return first;
  }
  return null;
}

export function connectionActive(runtime: SessionRuntime | undefined, view: SessionView | undefined | null): boolean {
  return (
    runtime?.connectionState === "connecting" ||
    runtime?.connectionState === "connected" ||
    (view?.connectionId ?? null) !== null
  );
}

// Whether ending or removing a session asks first: without a fresh view,
// for a state that may be doing work, or to remove a session with a live
// connection.
export function needsConfirmation(
  kind: SessionActionKind,
  fresh: SessionView | null,
  runtime: SessionRuntime | undefined,
): boolean {
  if (!fresh) return true;
  if (fresh.state === "unknown" || activeStates.includes(fresh.state)) return true;
  return kind === "remove" && connectionActive(runtime, fresh);
}

export const agentName = (agent: Host) => hostLabels[agent];

export function sessionTitle(view: SessionView): string {
  return view.title ? view.title : t("{{agent}} session", { agent: agentName(view.agent) });
}

// Equal after backslashes become slashes and trailing slashes go.
export function samePath(a: string, b: string): boolean {
  const normal = (path: string) => path.replace(/\\/g, "/").replace(/\/+$/, "");
  return normal(a) === normal(b);
}

export function checkoutLabel(worktree: Worktree | null | undefined): string {
  if (!worktree || (!worktree.available && worktree.prunable === null)) return t("Checkout unavailable");
  if (worktree.prunable !== null) return t("Prunable worktree");
  if (worktree.branch) return worktree.branch;
  if (worktree.head) return t("Detached HEAD {{head}}", { head: worktree.head.slice(0, 7) });
  return t("No commits");
}

export function worktreeOf(view: SessionView, state: WorktreeState | undefined): Worktree | undefined {
  return state?.worktrees.find((worktree) => samePath(worktree.path, view.cwd));
}

// The checkout text of a session; `space` is undefined when its space is
// not listed (the header then falls to the worktree rules).
export function checkoutText(view: SessionView, space: Space | undefined, state: WorktreeState | undefined): string {
  if (space && !space.git) return t("Folder");
  if (state?.error) return t("Git metadata unavailable");
  if (state) return checkoutLabel(worktreeOf(view, state));
  return t("Loading checkout…");
}
