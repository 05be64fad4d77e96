import { describe, expect, it } from "vitest";
import { parseScanInterval, scanIntervalChanged } from "./scanInterval";

describe("parseScanInterval", () => {
  it.each([
    ["0", null],
    ["-5", null],
    ["2.5", null],
    ["x", null],
    ["", null],
    ["1e3", null],
    ["+7", null],
    [" 7 ", 7],
    ["5000", 5000],
    ["007", 7],
  ])("%j gives %j", (text, minutes) => {
    expect(parseScanInterval(text)).toBe(minutes);
  });
});

describe("scanIntervalChanged", () => {
  it.each([
    ["15", 15, false],
    ["  15 ", 15, false],
    ["16", 15, true],
    ["", 15, true],
    ["015", 15, true],
  ])("%j over a stored %d: %j", (text, stored, changed) => {
    expect(scanIntervalChanged(text, stored)).toBe(changed);
  });
});
