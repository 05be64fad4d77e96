import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageDriver, type PageDriver } from "../test-support/page-driver";
import { countdownLabel, useCountdown } from "./useCountdown";

let driver: PageDriver;
const seen: number[] = [];

function Probe({ active }: { active: boolean }) {
  const left = useCountdown(active);
  seen.push(left);
  return <span>{left}</span>;
}

const shown = () => Number(driver.container.textContent);
const tick = () => act(() => vi.advanceTimersByTime(1000));

beforeEach(() => {
  vi.useFakeTimers();
  seen.length = 0;
  driver = pageDriver();
});
afterEach(() => {
  driver.unmount();
  vi.useRealTimers();
});

describe("useCountdown", () => {
  it("counts 3, 2, 1, 0 once active and then stops", () => {
    driver.render(<Probe active />);
    const counts = [shown()];
    for (let i = 0; i < 4; i++) {
      tick();
      counts.push(shown());
    }
    expect(counts).toEqual([3, 2, 1, 0, 0]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("does not tick while inactive, and restarts at 3 on every activation", () => {
    driver.render(<Probe active={false} />);
    tick();
    tick();
    expect(shown()).toBe(3);
    driver.render(<Probe active />);
    tick();
    tick();
    expect(shown()).toBe(1);
    // Back, then review again.
    driver.render(<Probe active={false} />);
    tick();
    expect(shown()).toBe(1);
    seen.length = 0;
    driver.render(<Probe active />);
    // No frame of the new activation shows the old count.
    expect(seen.every((left) => left === 3)).toBe(true);
    tick();
    expect(shown()).toBe(2);
  });
});

describe("countdownLabel", () => {
  it.each([
    [3, "Clean the harness (3)"],
    [1, "Clean the harness (1)"],
    [0, "Clean the harness"],
  ])("with %d left reads %j", (left, label) => {
    expect(countdownLabel("Clean the harness", left)).toBe(label);
  });
});
