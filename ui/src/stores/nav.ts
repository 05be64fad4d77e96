// Which page, sheet, dialog or preview is open.
import type { FindingCategory, Host, Severity } from "../api/records";
import { createStore, useStore } from "./store";

export type Page = "overview" | "sessions" | "agents" | "global" | "projects" | "foreign" | "review" | "settings";

// The pages that exist only while the Velorin code is on.
export const harnessPages: readonly Page[] = ["global", "projects", "foreign", "review"];

export type Detail =
  | { kind: "finding" | "item"; id: string }
  | { kind: "host"; host: Host }
  | { kind: "foreign"; id: string };
export type ReviewPreset = {
  state?: "open" | "changed" | "validated" | "all";
  severity?: "all" | Severity;
  projectId?: string;
  categories?: FindingCategory[];
};
export type SessionLaunch = { agent: Host; path: string; prompt: string | null };

export interface NavState {
  page: Page;
  detail: Detail | null;
  projectId: string | null;
  previewPath: string | null;
  reviewPreset: ReviewPreset | null;
  setupOpen: boolean;
  setupCode: boolean;
  turnOnOpen: boolean;
  launch: SessionLaunch | null;
}

export const navStore = createStore<NavState>({
  page: "overview",
  detail: null,
  projectId: null,
  previewPath: null,
  reviewPreset: null,
  setupOpen: false,
  setupCode: false,
  turnOnOpen: false,
  launch: null,
});

export const useNav = <S>(selector: (state: NavState) => S): S => useStore(navStore, selector);

// Leaving a page closes the sheets opened over it.
const leaving = (page: Page): Partial<NavState> =>
  navStore.get().page === page ? {} : { detail: null, projectId: null };

export function goTo(page: Page): void {
  if (navStore.get().page !== page) navStore.set({ page, ...leaving(page) });
}

export function openSessionLaunch(launch: SessionLaunch): void {
  navStore.set({ page: "sessions", launch, ...leaving("sessions") });
}

export function clearLaunch(): void {
  if (navStore.get().launch) navStore.set({ launch: null });
}

export function openReview(preset: ReviewPreset | null): void {
  navStore.set({ page: "review", reviewPreset: preset, projectId: null, detail: null });
}

export function clearReviewPreset(): void {
  if (navStore.get().reviewPreset) navStore.set({ reviewPreset: null });
}

export const showDetail = (detail: Detail | null) => navStore.set({ detail });
export const showFinding = (id: string) => showDetail({ kind: "finding", id });
export const showItem = (id: string) => showDetail({ kind: "item", id });
export const showProject = (projectId: string | null) => navStore.set({ projectId });
export const showPreview = (previewPath: string | null) => navStore.set({ previewPath });

// Opens or closes the setup wizard; it opens on its setup choice with the
// Velorin code chosen only when asked to.
export function openSetup(open: boolean, code = false): void {
  navStore.set({ setupOpen: open, setupCode: open && code });
}

export const openTurnOn = (open: boolean) => navStore.set({ turnOnOpen: open });
