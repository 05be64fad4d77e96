import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { QuotaPoint, QuotaWindow } from "../api/records";
import { budgetOf } from "./forecast";
import { chartDrawing, chartModel, clampOffset, dayTicks, localMidnight } from "./chartModel";
import { quotaSnapshot } from "../test-support/quota";

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Berlin";
});
afterAll(() => {
  process.env.TZ = zone;
});

const at = (text: string) => Date.parse(text) / 1000;
const hours = (a: number, b: number) => (b - a) / 3600;

describe("the day ticks", () => {
  it("fall on local midnights across the change to summer time, a day of 23 hours", () => {
    const now = at("2026-03-29T12:00:00+02:00");
    const ticks = dayTicks(localMidnight(now, -2), at("2026-04-01T12:00:00+02:00"), now);
    expect(ticks).toEqual([
      at("2026-03-27T00:00:00+01:00"),
      at("2026-03-28T00:00:00+01:00"),
      at("2026-03-29T00:00:00+01:00"),
      at("2026-03-30T00:00:00+02:00"),
      at("2026-03-31T00:00:00+02:00"),
      at("2026-04-01T00:00:00+02:00"),
    ]);
    expect(hours(ticks[2], ticks[3])).toBe(23);
  });

  it("thin out to every third day over 17 days, counted from today", () => {
    const from = at("2026-10-20T00:00:00+02:00");
    const now = at("2026-10-26T09:00:00+01:00");
    const ticks = dayTicks(from, at("2026-11-05T12:00:00+01:00"), now);
    expect(ticks.map((tick) => new Date(tick * 1000).getDate())).toEqual([20, 23, 26, 29, 1, 4]);
    expect(ticks).toContain(localMidnight(now));
  });

  it("count from the first day when today is not in view, and leave out a midnight before from", () => {
    const from = at("2026-10-01T06:00:00+02:00");
    const ticks = dayTicks(from, at("2026-10-18T12:00:00+02:00"), at("2026-12-01T12:00:00+01:00"));
    expect(ticks.map((tick) => new Date(tick * 1000).getDate())).toEqual([2, 5, 8, 11, 14, 17]);
  });
});

const window: QuotaWindow = {
  provider: "claude",
  id: "weekly_all:seven_day:",
  label: "Weekly",
  usedPercent: 40,
  resetsAt: 0,
  durationMinutes: 10_080,
};
const point = (observedAt: number, usedPercent: number, resetsAt: number): QuotaPoint => ({
  provider: "claude",
  id: window.id,
  observedAt,
  usedPercent,
  resetsAt,
});

describe("the chart's model", () => {
  const now = at("2026-03-20T12:00:00+01:00");
  const reset = now + 3 * 86_400;
  const oldReset = reset - 7 * 86_400;
  const history = [
    point(now - 10 * 86_400, 50, oldReset - 100),
    point(now - 5 * 86_400, 90, oldReset + 30),
    point(now - 2 * 86_400, 10, reset),
    point(now - 86_400, 20, reset + 60),
    point(now, 40, reset),
  ];
  const snapshot = quotaSnapshot(now, { windows: [{ ...window, resetsAt: reset }], history });

  it("spans from two local midnights back to a day after the latest reset, and pans back to the first point's day", () => {
    const budget = budgetOf(snapshot.windows[0], snapshot, now, false);
    const model = chartModel([budget], history, now);
    expect(model.from).toBe(at("2026-03-18T00:00:00+01:00"));
    expect(model.to).toBe(reset + 86_400);
    expect(model.earliestOffset).toBe(at("2026-03-10T00:00:00+01:00") - model.from);
    expect(clampOffset(-100 * 86_400, model.earliestOffset)).toBe(model.earliestOffset);
    expect(clampOffset(86_400, model.earliestOffset)).toBe(0);

    const [series] = model.series;
    expect(series.colour).toBe("var(--chart-2)");
    // Split where the reset moved by more than 60 s.
    expect(series.segments.map((segment) => segment.map((p) => p.y))).toEqual([[50], [10], [90, 80, 60]]);
    expect(series.forecast?.[0]).toEqual({ x: now, y: 60 });
    expect(series.forecast?.[series.forecast.length - 1].x).toBe(reset);
    expect(series.emptyAt).toBe(series.forecast!.length === 3 ? series.forecast![1].x : null);
  });

  it("draws no forecast for a stale budget and charts no budget without a reset", () => {
    const stale = budgetOf(snapshot.windows[0], snapshot, now, true);
    const unknown = budgetOf({ ...window, resetsAt: null }, snapshot, now, false);
    const model = chartModel([stale, unknown], history, now);
    expect(model.series).toHaveLength(1);
    expect(model.series[0].forecast).toBeNull();
    expect(model.series[0].emptyAt).toBeNull();
    expect(chartModel([unknown], history, now).series).toEqual([]);
  });
});

describe("the chart's drawing", () => {
  const now = at("2026-03-20T12:00:00+01:00");
  const reset = now + 3 * 86_400;
  const readings = (...points: [number, number][]) => points.map(([time, used]) => point(time, used, reset));
  const drawingOf = (history: QuotaPoint[], time: number) => {
    const snapshot = quotaSnapshot(time, { windows: [{ ...window, resetsAt: reset }], history });
    const model = chartModel([budgetOf(snapshot.windows[0], snapshot, time, false)], history, time);
    return chartDrawing(model, model.from, model.to, time);
  };
  const day = [
    [now - 6 * 3600, 10],
    [now - 5 * 3600, 20],
    [now - 4 * 3600, 20],
    [now - 3 * 3600, 20],
    [now - 3600, 30],
  ] as [number, number][];

  it("stays equal through a refresh that reads the same value a few seconds later", () => {
    // The last reading in the middle of a grid step: a refresh ten seconds
    // later stays inside it.
    const grid = drawingOf(readings(...day), now);
    const step = (grid.hi - grid.lo) / 2000;
    const middle = grid.lo + Math.round((now - 3600 - grid.lo) / step) * step;
    const earlier = [...day.slice(0, -1), [middle, 30]] as [number, number][];
    const before = drawingOf(readings(...earlier), middle + 1);
    const after = drawingOf(readings(...earlier, [middle + 10, 30]), middle + 12);
    expect(JSON.stringify(after)).toBe(JSON.stringify(before));
    // A changed value is drawn.
    const changed = drawingOf(readings(...earlier, [middle + 10, 35]), middle + 12);
    expect(JSON.stringify(changed)).not.toBe(JSON.stringify(before));
  });

  it("keeps a level run's ends and every change of value, on a grid finer than a pixel", () => {
    const drawing = drawingOf(readings(...day), now);
    const [line] = drawing.series[0].segments;
    expect(line.map((p) => p.y)).toEqual([90, 80, 80, 70]);
    const step = (drawing.hi - drawing.lo) / 2000;
    for (const [index, x] of [now - 6 * 3600, now - 5 * 3600, now - 3 * 3600, now - 3600].entries()) {
      expect(Math.abs(line[index].x - x)).toBeLessThanOrEqual(step / 2);
    }
  });
});
