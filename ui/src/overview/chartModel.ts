// What the weekly projection chart plots: its time span, day ticks, series
// and how far back it may be panned. Times are Unix seconds.
import type { Provider, QuotaPoint } from "../api/records";
import { sameReset, shownLikely, type QuotaBudget } from "./forecast";
import { providerColours, remainingOf } from "./quotaLabels";

const DAY = 86_400;

export interface ChartPoint {
  x: number;
  y: number;
}

export interface ChartSeries {
  budget: QuotaBudget;
  provider: Provider;
  colour: string;
  // One run of readings per period of the limit, oldest first.
  segments: ChartPoint[][];
  forecast: ChartPoint[] | null;
  reset: number;
  emptyAt: number | null;
}

export interface ChartModel {
  series: ChartSeries[];
  from: number;
  to: number;
  // How far (negative seconds) the view may be moved back.
  earliestOffset: number;
}

const seconds = (date: Date) => date.getTime() / 1000;

// The local midnight that begins the day `days` after the one holding `time`.
// Calendar days, not 86,400 s steps: a day across a clock change lasts 23 or 25 hours.
export function localMidnight(time: number, days = 0): number {
  const date = new Date(time * 1000);
  return seconds(new Date(date.getFullYear(), date.getMonth(), date.getDate() + days));
}

// The labelled days of the time axis between `from` and `to`: at most about
// eight, evenly spaced and counted from today, so today keeps its tick.
export function dayTicks(from: number, to: number, now: number): number[] {
  const midnights: number[] = [];
  for (let day = 0; ; day++) {
    const midnight = localMidnight(from, day);
    if (midnight > to) break;
    if (midnight >= from) midnights.push(midnight);
  }
  const step = Math.ceil(midnights.length / 8);
  if (step <= 1) return midnights;
  const today = Math.max(0, midnights.indexOf(localMidnight(now)));
  return midnights.filter((_, index) => (index - today) % step === 0);
}

// Splits readings (oldest first) where the limit's reset time moved: one
// line per period, so a reset's drop is not drawn as use.
function segmentsOf(points: readonly QuotaPoint[]): ChartPoint[][] {
  const segments: ChartPoint[][] = [];
  let previous: QuotaPoint | null = null;
  for (const point of points) {
    if (previous === null || !sameReset(point.resetsAt, previous.resetsAt)) segments.push([]);
    segments[segments.length - 1].push({ x: point.observedAt, y: remainingOf(point.usedPercent) });
    previous = point;
  }
  return segments;
}

export function chartModel(budgets: readonly QuotaBudget[], history: readonly QuotaPoint[], now: number): ChartModel {
  const charted = budgets.filter((budget) => budget.runway !== null);
  const from = localMidnight(now, -2);
  const latestReset = Math.max(now, ...charted.map((budget) => budget.runway!.reset));
  const to = latestReset + DAY;
  let earliest = Infinity;

  const series = charted.map((budget): ChartSeries => {
    const runway = budget.runway!;
    const points = history
      .filter(
        (point) =>
          point.observedAt <= now && point.provider === budget.window.provider && point.id === budget.window.id,
      )
      .sort((a, b) => a.observedAt - b.observedAt);
    if (points.length > 0) earliest = Math.min(earliest, points[0].observedAt);
    const likely = shownLikely(budget);
    const last = runway.readings[runway.readings.length - 1];
    let forecast: ChartPoint[] | null = null;
    if (likely && last) {
      forecast = [{ x: last.observedAt, y: remainingOf(last.usedPercent) }];
      if (likely.emptyAt !== null) forecast.push({ x: likely.emptyAt, y: 0 });
      forecast.push({ x: runway.reset, y: likely.leftAtReset });
    }
    return {
      budget,
      provider: budget.provider,
      colour: providerColours[budget.provider],
      segments: segmentsOf(points),
      forecast,
      reset: runway.reset,
      emptyAt: likely?.emptyAt ?? null,
    };
  });

  const earliestOffset = earliest < from ? localMidnight(earliest) - from : 0;
  return { series, from, to, earliestOffset };
}

export const clampOffset = (offset: number, earliestOffset: number): number =>
  Math.min(0, Math.max(earliestOffset, offset));

// The finest time step the chart tells apart: a two-thousandth of the span
// it shows, less than a pixel at any width the card takes.
const DRAWN_STEPS = 2000;

// A series as drawn: named by its window's id, without the budget behind it.
export type DrawnSeries = Pick<ChartSeries, "colour" | "segments" | "forecast" | "reset" | "emptyAt"> & { id: string };

// What the chart draws of a model in the view from `lo` to `hi`.
export interface ChartDrawing {
  lo: number;
  hi: number;
  now: number;
  ticks: number[];
  series: DrawnSeries[];
}

// A line's points on the drawn time grid, without the readings that add
// nothing to it: repeats, and the inner points of a level run.
function drawnLine(points: readonly ChartPoint[], snap: (time: number) => number): ChartPoint[] {
  const snapped: ChartPoint[] = [];
  for (const point of points) {
    const next = { x: snap(point.x), y: point.y };
    const last = snapped[snapped.length - 1];
    if (last && last.x === next.x && last.y === next.y) continue;
    const beforeLast = snapped[snapped.length - 2];
    if (last && beforeLast && beforeLast.y === last.y && last.y === next.y) snapped[snapped.length - 1] = next;
    else snapped.push(next);
  }
  return snapped;
}

// The model as the chart draws it, with its times on a grid finer than a
// pixel. A refresh reads the quotas again, and each reading moves the line's
// end and the now line by a few seconds; while no reading changes what the
// eye can see, the drawing stays equal and the chart is not drawn again:
// each redraw of the chart left the web view holding memory it never gave
// back, which over a day of refreshes added up.
export function chartDrawing(model: ChartModel, lo: number, hi: number, now: number): ChartDrawing {
  const step = (hi - lo) / DRAWN_STEPS;
  const snap = (time: number) => (step > 0 ? lo + Math.round((time - lo) / step) * step : time);
  const drawnNow = snap(now);
  return {
    lo,
    hi,
    now: drawnNow,
    ticks: dayTicks(lo, hi, drawnNow),
    series: model.series.map((series) => ({
      id: series.budget.window.id,
      colour: series.colour,
      segments: series.segments.map((segment) => drawnLine(segment, snap)),
      forecast: series.forecast && drawnLine(series.forecast, snap),
      reset: series.reset,
      emptyAt: series.emptyAt === null ? null : snap(series.emptyAt),
    })),
  };
}
