// The weekly forecast, worked out by the page from the quota history: how
// fast a limit is being used and whether it lasts until its reset. Times are
// Unix seconds, percentages percent of the limit, paces percent per second.
import type { Provider, QuotaPoint, QuotaSnapshot, QuotaWindow } from "../api/records";
import { markText, t } from "../i18n/i18n";
import type { Tone } from "../widgets/colours";
import { formatTimeLeft } from "../i18n/format";
import { formatWeekdayTime, isWeeklyBudget, remainingOf, roundHalfUp } from "./quotaLabels";

export interface Projection {
  pace: number;
  // When the limit runs out, or null when it lasts to the reset.
  emptyAt: number | null;
  leftAtReset: number;
}

export interface ProjectionRange {
  slow: Projection;
  fast: Projection;
}

export interface Runway {
  window: QuotaWindow;
  start: number;
  reset: number;
  // The readings of the window's current period, oldest first.
  readings: QuotaPoint[];
  likely: Projection | null;
  range: ProjectionRange | null;
}

export interface QuotaBudget {
  provider: Provider;
  window: QuotaWindow;
  runway: Runway | null;
  // The data may be out of date: no projection is shown.
  stale: boolean;
}

export type ForecastStatus = "risk" | "ok" | "stale" | "unknown";

export const forecastStatuses: Record<ForecastStatus, { tone: Tone; label: string; text: string }> = {
  risk: { tone: "critical", label: markText("At risk"), text: "text-critical" },
  ok: { tone: "ok", label: markText("Makes it"), text: "text-ok" },
  stale: { tone: "warn", label: markText("Stale"), text: "text-warn" },
  unknown: { tone: "neutral", label: markText("No forecast yet"), text: "text-muted-foreground" },
};

const DAY = 86_400;
// Readings closer together than this give no pace.
const MIN_PACE_SPAN = 300;
// Two reset times this close name the same period of a limit.
export const SAME_RESET = 60;

export const sameReset = (a: number | null, b: number | null): boolean =>
  a !== null && b !== null && Math.abs(a - b) <= SAME_RESET;

// The rate of use over the readings (oldest first): only rises count, since
// a fall means an earlier reading was high, not that use went backwards.
export function paceOf(readings: readonly QuotaPoint[]): number | null {
  if (readings.length < 2) return null;
  const span = readings[readings.length - 1].observedAt - readings[0].observedAt;
  if (span < MIN_PACE_SPAN) return null;
  let rise = 0;
  for (let i = 1; i < readings.length; i++) {
    rise += Math.max(0, readings[i].usedPercent - readings[i - 1].usedPercent);
  }
  return rise / span;
}

export function projectRunway(reading: QuotaPoint, pace: number, reset: number): Projection {
  const used = Math.min(100, reading.usedPercent);
  if (pace > 0) {
    const emptyAt = reading.observedAt + (100 - used) / pace;
    if (emptyAt < reset) return { pace, emptyAt, leftAtReset: 0 };
  }
  return { pace, emptyAt: null, leftAtReset: Math.max(0, 100 - used - pace * (reset - reading.observedAt)) };
}

export function runwayOf(window: QuotaWindow, history: readonly QuotaPoint[], now: number): Runway | null {
  if (window.resetsAt === null || window.durationMinutes === null || !(window.resetsAt > now)) return null;
  const reset = window.resetsAt;
  const start = reset - window.durationMinutes * 60;
  const readings = history
    .filter((point) => point.provider === window.provider && point.id === window.id && sameReset(point.resetsAt, reset))
    .sort((a, b) => a.observedAt - b.observedAt);
  const runway: Runway = { window, start, reset, readings, likely: null, range: null };
  const pace = paceOf(readings);
  const last = readings[readings.length - 1];
  if (!last || pace === null || last.usedPercent >= 100) return runway;
  runway.likely = projectRunway(last, pace, reset);
  const span = last.observedAt - readings[0].observedAt;
  const recent = span >= DAY ? paceOf(readings.filter((point) => point.observedAt >= last.observedAt - DAY)) : null;
  if (recent !== null && recent !== pace) {
    runway.range = {
      slow: projectRunway(last, Math.min(pace, recent), reset),
      fast: projectRunway(last, Math.max(pace, recent), reset),
    };
  }
  return runway;
}

const providerError = (snapshot: QuotaSnapshot, provider: Provider): string | null =>
  provider === "codex" ? snapshot.codexError : snapshot.claudeError;

// One limit as the page shows it. `storeStale` is the store's own doubt:
// old data, or a failed read or subscription.
export function budgetOf(window: QuotaWindow, snapshot: QuotaSnapshot, now: number, storeStale: boolean): QuotaBudget {
  return {
    provider: window.provider,
    window,
    runway: runwayOf(window, snapshot.history, now),
    stale: storeStale || providerError(snapshot, window.provider) !== null,
  };
}

// A stale budget shows no projection.
export const shownLikely = (budget: QuotaBudget): Projection | null =>
  budget.stale ? null : (budget.runway?.likely ?? null);
export const shownRange = (budget: QuotaBudget): ProjectionRange | null =>
  budget.stale ? null : (budget.runway?.range ?? null);

export function statusOf(budget: QuotaBudget): ForecastStatus {
  if (budget.stale) return "stale";
  const likely = shownLikely(budget);
  if (!likely) return "unknown";
  return likely.emptyAt === null ? "ok" : "risk";
}

// The weekly budgets of the watched providers, the one that runs out first
// first, then the emptiest.
export function weeklyBudgets(
  snapshot: QuotaSnapshot,
  providers: readonly Provider[],
  now: number,
  storeStale: boolean,
): QuotaBudget[] {
  const emptyAt = (budget: QuotaBudget) => shownLikely(budget)?.emptyAt ?? Infinity;
  return snapshot.windows
    .filter((window) => providers.includes(window.provider) && isWeeklyBudget(window))
    .map((window) => budgetOf(window, snapshot, now, storeStale))
    .sort(
      (a, b) =>
        emptyAt(a) - emptyAt(b) || remainingOf(a.window.usedPercent) - remainingOf(b.window.usedPercent),
    );
}

export const resetPassed = (window: QuotaWindow, now: number): boolean =>
  window.resetsAt !== null && window.resetsAt <= now;

export function forecastText(budget: QuotaBudget, now: number): string {
  if (resetPassed(budget.window, now)) return t("resetting");
  const likely = shownLikely(budget);
  switch (statusOf(budget)) {
    case "risk":
      return t("runs out {{when}}, {{span}} before its reset", {
        when: formatWeekdayTime(likely!.emptyAt!),
        span: formatTimeLeft(budget.runway!.reset, likely!.emptyAt!),
      });
    case "ok":
      return t("reaches its reset with ≈ {{percent}}% spare", { percent: roundHalfUp(likely!.leftAtReset) });
    case "stale":
      return t("forecast paused, the data is stale");
    case "unknown":
      return t("{{percent}}% left, not enough readings for a forecast", {
        percent: roundHalfUp(remainingOf(budget.window.usedPercent)),
      });
  }
}

// How much may be spent a day so that `remaining` lasts `days`: cut down to
// one decimal, never rounded up, so following it never runs out early.
export const dailyAllowance = (remaining: number, days: number): number => Math.floor((remaining / days) * 10) / 10;
