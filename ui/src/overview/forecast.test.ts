import { describe, expect, it } from "vitest";
import type { QuotaPoint, QuotaSnapshot, QuotaWindow } from "../api/records";
import {
  budgetOf,
  dailyAllowance,
  forecastText,
  paceOf,
  runwayOf,
  statusOf,
  weeklyBudgets,
  type QuotaBudget,
} from "./forecast";
import { formatTimeLeft } from "./quotaLabels";

const weekly = (change: Partial<QuotaWindow> = {}): QuotaWindow => ({
  provider: "claude",
  id: "weekly_all:seven_day:",
  label: "Weekly",
  usedPercent: 0,
  resetsAt: 604_800,
  durationMinutes: 10_080,
  ...change,
});

const readings = (pairs: Array<[number, number]>, resetsAt: number, window = weekly()): QuotaPoint[] =>
  pairs.map(([observedAt, usedPercent]) => ({
    provider: window.provider,
    id: window.id,
    observedAt,
    usedPercent,
    resetsAt,
  }));

const snapshotOf = (windows: QuotaWindow[], history: QuotaPoint[] = []): QuotaSnapshot => ({
  windows,
  accounts: [],
  history,
  codexError: null,
  claudeError: null,
  missing: [],
  historyError: null,
  refreshedAt: 0,
});

describe("the forecast of a weekly budget", () => {
  // readings (time: used %), reset, now
  it.each<{
    name: string;
    points: Array<[number, number]>;
    reset: number;
    now: number;
    pace: number | null;
    emptyAt?: number | null;
    leftAtReset?: number;
    range?: [number, number] | null;
    status: string;
  }>([
    { name: "a steady rise", points: [[0, 10], [3600, 20]], reset: 36_000, now: 3600, pace: 10 / 3600, emptyAt: 32_400, leftAtReset: 0, status: "risk" },
    { name: "no use", points: [[0, 50], [600, 50]], reset: 86_400, now: 600, pace: 0, emptyAt: null, leftAtReset: 50, status: "ok" },
    { name: "readings under 300 s apart", points: [[0, 10], [299, 30]], reset: 86_400, now: 299, pace: null, status: "unknown" },
    { name: "a fall counts as no use", points: [[0, 30], [600, 20], [1200, 25]], reset: 86_400, now: 1200, pace: 5 / 1200, status: "risk" },
    { name: "a faster last day", points: [[0, 0], [86_400, 10], [172_800, 40]], reset: 604_800, now: 172_800, pace: 40 / 172_800, range: [40 / 172_800, 30 / 86_400], status: "risk" },
    { name: "a used-up limit", points: [[0, 90], [3600, 100]], reset: 86_400, now: 3600, pace: 10 / 3600, status: "unknown" },
  ])("$name", ({ points, reset, now, pace, emptyAt, leftAtReset, range, status }) => {
    const window = weekly({ resetsAt: reset, usedPercent: points[points.length - 1][1] });
    const history = readings(points, reset);
    if (pace === null) expect(paceOf(history)).toBeNull();
    else expect(paceOf(history)).toBeCloseTo(pace, 12);
    const runway = runwayOf(window, history, now)!;
    expect(runway.start).toBe(reset - 604_800);
    if (emptyAt === null) expect(runway.likely?.emptyAt).toBeNull();
    else if (emptyAt !== undefined) expect(runway.likely?.emptyAt).toBeCloseTo(emptyAt, 6);
    if (leftAtReset !== undefined) expect(runway.likely?.leftAtReset).toBeCloseTo(leftAtReset, 9);
    if (range) {
      expect(runway.range?.slow.pace).toBeCloseTo(range[0], 12);
      expect(runway.range?.fast.pace).toBeCloseTo(range[1], 12);
    } else {
      expect(runway.range).toBeNull();
    }
    expect(statusOf(budgetOf(window, snapshotOf([window], history), now, false))).toBe(status);
  });

  it("gives the lockout of a limit that runs out an hour before its reset", () => {
    const window = weekly({ resetsAt: 36_000, usedPercent: 20 });
    const runway = runwayOf(window, readings([[0, 10], [3600, 20]], 36_000), 3600)!;
    expect(formatTimeLeft(runway.reset, runway.likely!.emptyAt!)).toBe("1h 0m");
  });

  it("keeps readings whose reset lies within 60 s of the window's", () => {
    const window = weekly({ resetsAt: 86_400 });
    const history = [
      ...readings([[0, 10]], 86_400 - 60),
      ...readings([[100, 15]], 86_400 + 61),
      ...readings([[600, 20]], 86_400 + 60),
      { ...readings([[700, 30]], 86_400)[0], id: "weekly_scoped:seven_day:Opus" },
      { ...readings([[800, 30]], 86_400)[0], resetsAt: null },
    ];
    expect(runwayOf(window, history, 0)!.readings.map((point) => point.observedAt)).toEqual([0, 600]);
  });

  it("has no runway without a reset, without a duration, or once the reset passed", () => {
    expect(runwayOf(weekly({ resetsAt: null }), [], 0)).toBeNull();
    expect(runwayOf(weekly({ durationMinutes: null }), [], 0)).toBeNull();
    expect(runwayOf(weekly({ resetsAt: 1000 }), [], 1000)).toBeNull();
    expect(runwayOf(weekly({ resetsAt: 1000 }), [], 999)).not.toBeNull();
  });

  it("shows no projection while the budget is stale, and says so", () => {
    const window = weekly({ resetsAt: 36_000, usedPercent: 20 });
    const snapshot = { ...snapshotOf([window], readings([[0, 10], [3600, 20]], 36_000)), claudeError: "offline" };
    const budget = budgetOf(window, snapshot, 3600, false);
    expect(budget.stale).toBe(true);
    expect(statusOf(budget)).toBe("stale");
    expect(forecastText(budget, 3600)).toBe("forecast paused, the data is stale");
  });

  it("writes the forecast texts, rounding halves up, and says resetting once the reset passed", () => {
    const budget = (usedPercent: number, likely: QuotaBudget["runway"] extends infer R ? R : never, resetsAt = 10_000) =>
      ({ provider: "claude", window: weekly({ usedPercent, resetsAt }), runway: likely, stale: false }) as QuotaBudget;
    const runway = (leftAtReset: number) => ({
      window: weekly(),
      start: 0,
      reset: 10_000,
      readings: [],
      likely: { pace: 0, emptyAt: null, leftAtReset },
      range: null,
    });
    expect(forecastText(budget(0, runway(12.5)), 0)).toBe("reaches its reset with ≈ 13% spare");
    expect(forecastText(budget(57.5, null), 0)).toBe("43% left, not enough readings for a forecast");
    expect(forecastText(budget(57.5, null, 100), 100)).toBe("resetting");
  });

  it("orders weekly budgets by the first to run out, then by what is left, leaving out other windows", () => {
    const risky = weekly({ provider: "codex", id: "codex:primary", usedPercent: 20, resetsAt: 36_000 });
    const full = weekly({ usedPercent: 10 });
    const empty = weekly({ id: "weekly_all:other:", usedPercent: 80 });
    const session = weekly({ id: "session:five_hour:", durationMinutes: 300 });
    const scoped = weekly({ id: "weekly_scoped:seven_day:Opus" });
    const history = readings([[0, 10], [3600, 20]], 36_000, risky);
    const snapshot = snapshotOf([full, session, empty, scoped, risky], history);
    const order = (providers: Array<"codex" | "claude">) =>
      weeklyBudgets(snapshot, providers, 3600, false).map((budget) => budget.window);
    expect(order(["codex", "claude"])).toEqual([risky, empty, full]);
    expect(order(["claude"])).toEqual([empty, full]);
  });
});

describe("the daily allowance", () => {
  it.each([
    [25, 3, 8.3],
    [10, 1.5, 6.6],
    [30, 2.5, 12],
  ])("%d %% over %d days is %d %% a day, cut down", (remaining, days, allowance) => {
    expect(dailyAllowance(remaining, days)).toBe(allowance);
  });
});
