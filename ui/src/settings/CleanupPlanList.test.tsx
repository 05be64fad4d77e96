import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CleanupEntry } from "../api/records";
import { pageDriver, type PageDriver } from "../test-support/page-driver";
import { CleanupPlanList, cleanupEntryText } from "./CleanupPlanList";
import { CleanupReportView } from "./CleanupReportView";

describe("cleanupEntryText", () => {
  it.each<[CleanupEntry, string]>([
    [{ kind: "block", path: "/h/.claude/CLAUDE.md" }, "Velorin's instruction block in /h/.claude/CLAUDE.md"],
    [{ kind: "link", path: "/h/.agents/skills/x" }, "The Velorin link /h/.agents/skills/x"],
    [{ kind: "codexSettings", path: "/h/.codex/config.toml" }, "The Codex settings Velorin merged, in /h/.codex/config.toml"],
    [{ kind: "instructionFile", path: "/h/.codex/AGENTS.md" }, "The whole file /h/.codex/AGENTS.md, to the Trash"],
    [{ kind: "folder", path: "/h/harness" }, "The harness folder /h/harness, to the Trash"],
    [{ kind: "autostart", path: "/h/.config/autostart/x.desktop" }, "Start at login, turned off"],
    [{ kind: "appData", path: "/h/.local/share/x" }, "Velorin's data in /h/.local/share/x"],
  ])("%j", (entry, text) => {
    expect(cleanupEntryText(entry)).toBe(text);
  });
});

describe("CleanupPlanList", () => {
  let driver: PageDriver;
  beforeEach(() => (driver = pageDriver()));
  afterEach(() => driver.unmount());

  // A narrow dialog breaks a path only after a "/", never inside a name.
  it("keeps every text and path whole, with a break chance only after each /", () => {
    const entries: CleanupEntry[] = [
      { kind: "block", path: "/home/me/.claude/CLAUDE.md" },
      { kind: "folder", path: "/home/me/velorin-harness" },
      { kind: "autostart", path: "/home/me/.config/autostart/x.desktop" },
    ];
    driver.render(<CleanupPlanList entries={entries} />);
    const plan = driver.container.querySelector("[data-cleanup-plan]")!;
    const items = [...plan.querySelectorAll("li")];
    expect(items.map((li) => li.textContent)).toEqual(entries.map(cleanupEntryText));
    for (const item of items) {
      const chances = [...item.querySelectorAll("wbr")];
      expect(chances).toHaveLength((item.textContent!.match(/\//g) ?? []).length);
      for (const chance of chances) expect(chance.previousSibling?.textContent?.endsWith("/")).toBe(true);
    }
    expect(plan.outerHTML).not.toContain("break-all");
  });
});

describe("CleanupReportView", () => {
  let driver: PageDriver;
  beforeEach(() => (driver = pageDriver()));
  afterEach(() => driver.unmount());

  it("says there was nothing to clean only when both lists are empty", () => {
    driver.render(<CleanupReportView report={{ done: [], failed: [] }} />);
    expect(driver.container.textContent).toBe("There was nothing to clean.");
    driver.render(<CleanupReportView report={{ done: ["Turned off start at login."], failed: ["a", "b"] }} />);
    expect(driver.container.textContent).not.toContain("There was nothing to clean.");
    expect(driver.container.querySelector("[data-cleanup-done]")?.textContent).toBe("Turned off start at login.");
    expect(driver.container.querySelector("[role=alert]")?.textContent).toContain("Some steps did not finish");
    expect(driver.container.querySelector("[role=alert]")?.textContent).toContain("a\nb");
  });
});
