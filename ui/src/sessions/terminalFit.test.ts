import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEmulator } from "./fakeEmulator";
import { attachTerminalFit } from "./terminalFit";

function boxOfSize(width: number, height: number) {
  const box = document.createElement("div");
  const size = { width, height };
  Object.defineProperty(box, "clientWidth", { get: () => size.width });
  Object.defineProperty(box, "clientHeight", { get: () => size.height });
  return { box, size };
}

let emulator: FakeEmulator;
let resizes: Array<{ cols: number; rows: number }>;
beforeEach(() => {
  vi.useFakeTimers();
  emulator = new FakeEmulator();
  resizes = [];
  emulator.onResize((size) => resizes.push(size));
});
afterEach(() => vi.useRealTimers());

describe("attachTerminalFit", () => {
  it("fits at once when attached, and only when the size differs", () => {
    const { box } = boxOfSize(800, 400);
    emulator.proposed = { cols: 100, rows: 30 };
    attachTerminalFit(emulator, box);
    expect(resizes).toEqual([{ cols: 100, rows: 30 }]);
    window.dispatchEvent(new Event("resize"));
    vi.advanceTimersByTime(100);
    expect(resizes).toHaveLength(1);
  });

  it("leaves a hidden box alone, and fits once 100 ms after the last size signal when shown", () => {
    const { box, size } = boxOfSize(0, 0);
    emulator.proposed = { cols: 120, rows: 40 };
    attachTerminalFit(emulator, box);
    emulator.parsed.emit();
    expect(resizes).toEqual([]);

    size.width = 900;
    size.height = 500;
    for (let i = 0; i < 5; i++) {
      window.dispatchEvent(new Event("resize"));
      vi.advanceTimersByTime(50);
    }
    // A signal makes the fit wait: output meanwhile does not fit.
    emulator.parsed.emit();
    expect(resizes).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(resizes).toEqual([{ cols: 120, rows: 40 }]);
  });

  it("repaints instead of resizing during synchronized output, and fits after the first render once it ends", () => {
    const { box } = boxOfSize(800, 400);
    emulator.proposed = { cols: 80, rows: 24 };
    attachTerminalFit(emulator, box);
    emulator.synchronizedOutput = true;
    emulator.proposed = { cols: 90, rows: 30 };
    window.dispatchEvent(new Event("resize"));
    vi.advanceTimersByTime(100);
    emulator.rendered.emit();
    expect(resizes).toEqual([]);
    expect(emulator.refreshed).toEqual([[0, 23]]);

    emulator.synchronizedOutput = false;
    emulator.rendered.emit();
    expect(resizes).toEqual([{ cols: 90, rows: 30 }]);
  });

  it("does nothing once detached", () => {
    const { box } = boxOfSize(800, 400);
    const detach = attachTerminalFit(emulator, box);
    detach();
    emulator.proposed = { cols: 10, rows: 5 };
    window.dispatchEvent(new Event("resize"));
    vi.advanceTimersByTime(200);
    emulator.rendered.emit();
    expect(resizes).toEqual([]);
    expect(emulator.parsed.size + emulator.rendered.size).toBe(0);
  });
});
