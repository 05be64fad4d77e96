import { afterEach, describe, expect, it } from "vitest";
import { baseName, formatAge, formatDateTime, formatRelative, formatTimeLeft, homeRelativePath } from "./format";
import { setLanguage } from "./i18n";

afterEach(() => setLanguage("en"));

const now = Date.UTC(2026, 4, 10, 12, 0, 0);
const secondsAgo = (seconds: number) => now - seconds * 1000;

describe("formatTimeLeft", () => {
  it.each([
    [61, "2m"],
    [45 * 60, "45m"],
    [3_540, "59m"],
    [3_599, "1h 0m"],
    [3_600, "1h 0m"],
    [2 * 3_600 + 5 * 60, "2h 5m"],
    [86_400, "1d 0h"],
    [3 * 86_400 + 4 * 3_600 + 59 * 60, "3d 4h"],
    [0, "0m"],
    [-500, "0m"],
  ])("%d seconds ahead give %j", (ahead, expected) => {
    expect(formatTimeLeft(1_000_000 + ahead, 1_000_000)).toBe(expected);
  });
});

describe("formatAge", () => {
  it.each([
    [-3_600, "now", "ahora"],
    [59, "now", "ahora"],
    [60, "1 min", "1 min"],
    [3_599, "59 min", "59 min"],
    [3_600, "1 h", "1 h"],
    [86_399, "23 h", "23 h"],
    [86_400, "1 d", "1 d"],
    [2_591_999, "29 d", "29 d"],
    [2_592_000, "1 mo", "1 mes"],
    [31_535_999, "12 mo", "12 mes"],
    [31_536_000, "1 y", "1 a"],
    [3 * 31_536_000 + 5, "3 y", "3 a"],
  ])("an age of %d seconds is %j in English and %j in Spanish", (age, english, spanish) => {
    expect(formatAge(secondsAgo(age), now)).toBe(english);
    setLanguage("es");
    expect(formatAge(secondsAgo(age), now)).toBe(spanish);
  });

  it("reads date texts as well as milliseconds", () => {
    expect(formatAge(new Date(secondsAgo(7_200)).toISOString(), now)).toBe("2 h");
  });
});

describe("formatRelative", () => {
  it.each([
    [-30, "30 seconds ago"],
    [0, "now"],
    [44, "in 44 seconds"],
    [45, "in 1 minute"],
    [-3_599, "60 minutes ago"],
    [3_600, "in 1 hour"],
    [-86_400, "yesterday"],
    [2 * 86_400, "in 2 days"],
    [2_592_000, "next month"],
    [-31_536_000, "last year"],
  ])("%d seconds from now read %j", (offset, expected) => {
    expect(formatRelative(now + offset * 1000, now)).toBe(expected);
  });

  it("follows the language", () => {
    setLanguage("es");
    expect(formatRelative(now - 86_400_000, now)).toBe("ayer");
    expect(formatRelative(now + 3 * 3_600_000, now)).toBe("dentro de 3 horas");
  });
});

describe("formatDateTime", () => {
  it("writes a medium date and a short time in the current language", () => {
    const time = new Date(2026, 0, 5, 9, 7).getTime();
    expect(formatDateTime(time)).toBe("Jan 5, 2026, 9:07 AM");
    setLanguage("es");
    expect(formatDateTime(time)).toBe("5 ene 2026, 9:07");
  });
});

describe("homeRelativePath", () => {
  it.each([
    ["/Users/me/project", "/Users/me/", "~/project"],
    ["/Users/me/project", "/Users/me", "~/project"],
    ["/Users/me", "/Users/me", "~"],
    ["/Users/me/project", "/Users/m", "/Users/me/project"],
    ["/Users/me/project", "", "/Users/me/project"],
    ["C:\\Users\\Me\\code", "c:\\users\\me", "~/code"],
    ["\\\\?\\C:\\Users\\Me\\code", "C:\\Users\\Me", "~/code"],
    ["/Users/Me/code", "/users/me", "/Users/Me/code"],
    ["D:\\data\\x", "C:\\Users\\Me", "D:/data/x"],
  ])("%j under home %j is %j", (path, home, expected) => {
    expect(homeRelativePath(path, home)).toBe(expected);
  });
});

describe("baseName", () => {
  it.each([
    ["/a/b/", "b"],
    ["/a/b", "b"],
    ["C:\\x\\y.md", "y.md"],
    ["name", "name"],
  ])("of %j is %j", (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });
});
