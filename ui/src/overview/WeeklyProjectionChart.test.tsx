import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { QuotaPoint, QuotaSnapshot, QuotaWindow } from "../api/records";
import { localMidnight } from "./chartModel";
import { budgetOf } from "./forecast";
import { WeeklyProjectionChart } from "./WeeklyProjectionChart";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const DAY = 86_400;
const now = 2_000_000_000;
const weekly: QuotaWindow = {
  provider: "codex",
  id: "codex:secondary",
  label: "Weekly",
  usedPercent: 50,
  resetsAt: now + 2 * DAY,
  durationMinutes: 10_080,
};
const point = (observedAt: number, usedPercent: number, resetsAt = weekly.resetsAt): QuotaPoint => ({
  provider: "codex",
  id: weekly.id,
  observedAt,
  usedPercent,
  resetsAt,
});
// Ten days of history: the view may go back to the first point's midnight.
const history = [point(now - 10 * DAY, 90, now - 5 * DAY), point(now - DAY, 40), point(now, 50)];
const snapshot: QuotaSnapshot = {
  windows: [weekly],
  accounts: [],
  history,
  codexError: null,
  claudeError: null,
  missing: [],
  historyError: null,
  refreshedAt: now,
};

let root: Root;
let container: HTMLDivElement;
function draw(at: number) {
  act(() =>
    root.render(<WeeklyProjectionChart budgets={[budgetOf(weekly, snapshot, at, false)]} history={history} now={at} />),
  );
}
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const chart = () => container.querySelector<HTMLElement>('[role="region"]')!;
const offset = () => Number(chart().dataset.chartOffset);
const backToNow = () => [...container.querySelectorAll("button")].find((b) => b.textContent === "Back to now");
const press = (key: string) => {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  act(() => chart().dispatchEvent(event));
  return event.defaultPrevented;
};

function mountChart() {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  draw(now);
}

const pointer = (type: string, clientX: number) =>
  act(() => {
    chart().dispatchEvent(new PointerEvent(type, { clientX, pointerId: 1, isPrimary: true, button: 0, bubbles: true }));
  });

describe("the weekly projection chart", () => {
  it("pans by dragging: right shows earlier times at the seconds per pixel taken at the press", () => {
    mountChart();
    const range = localMidnight(now, -2) - (now + 2 * DAY + DAY);
    // 448 px wide: the plot area is 400 px beside the 40 px value axis and the 8 px margin.
    const box = vi.spyOn(chart(), "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 448, 300));
    vi.spyOn(chart(), "setPointerCapture").mockImplementation(() => {});
    pointer("pointerdown", 100);
    pointer("pointermove", 150);
    expect(offset()).toBeCloseTo((50 * range) / 400, 6);
    pointer("pointermove", 100);
    expect(offset()).toBe(0);
    pointer("pointermove", 50);
    expect(offset()).toBe(0);
    pointer("pointerup", 50);
    pointer("pointermove", 400);
    expect(offset()).toBe(0);

    // Nothing starts on the value axis, or on a plot area of no width.
    pointer("pointerdown", 20);
    pointer("pointermove", 200);
    expect(offset()).toBe(0);
    box.mockReturnValue(new DOMRect(0, 0, 48, 300));
    pointer("pointerdown", 44);
    pointer("pointermove", 200);
    expect(offset()).toBe(0);
  });

  it("moves a day back per left arrow down to the first point's midnight, and Home or the button returns", () => {
    mountChart();
    expect(chart().getAttribute("aria-roledescription")).toBe("interactive chart");
    expect(chart().getAttribute("aria-label")).toMatch(/^Codex: reaches its reset with ≈ 30% spare\. Drag to browse history/);
    expect(backToNow()).toBeUndefined();

    expect(press("ArrowLeft")).toBe(true);
    expect(offset()).toBe(-DAY);
    expect(backToNow()).toBeDefined();
    expect(press("Home")).toBe(true);
    expect(offset()).toBe(0);
    expect(backToNow()).toBeUndefined();

    const earliest = localMidnight(now - 10 * DAY) - localMidnight(now, -2);
    for (let i = 0; i < 12; i++) press("ArrowLeft");
    expect(offset()).toBe(earliest);
    press("ArrowRight");
    expect(offset()).toBe(earliest + DAY);

    // A redraw with a later now keeps the offset, clamped again.
    draw(now + 60);
    expect(offset()).toBe(earliest + DAY);
    act(() => backToNow()!.click());
    expect(offset()).toBe(0);
    expect(press("PageDown")).toBe(false);
  });
});
