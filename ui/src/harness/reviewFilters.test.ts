import { describe, expect, it } from "vitest";
import type { Finding } from "../api/records";
import { finding } from "../test-support/records";
import { countWith, defaultReviewFilters, filtersFromPreset, matchesFilters, type ReviewFilters } from "./reviewFilters";

const filters = (change: Partial<ReviewFilters>): ReviewFilters => ({ ...defaultReviewFilters, ...change });

describe("matchesFilters", () => {
  const errorOpen = finding("a", { severity: "error", review: "unreviewed" });
  const changed = finding("b", { review: "changed", validatedAt: "2026-01-01T00:00:00Z" });
  const validated = finding("c", { review: "validated", severity: "info" });
  const inProject = finding("d", { scope: { kind: "project", projectId: "p1" }, category: "projectSkills" });
  const foreign = finding("e", { scope: { kind: "foreign", toolId: "t" } });

  it.each<[string, Finding, Partial<ReviewFilters>, boolean]>([
    ["to review keeps an unreviewed error", errorOpen, {}, true],
    ["to review keeps a changed finding", changed, {}, true],
    ["to review drops a validated finding", validated, {}, false],
    ["changed keeps only changed", changed, { state: "changed" }, true],
    ["changed drops unreviewed", errorOpen, { state: "changed" }, false],
    ["validated keeps validated", validated, { state: "validated" }, true],
    ["validated drops changed", changed, { state: "validated" }, false],
    ["all keeps validated", validated, { state: "all" }, true],
    ["severity must equal", errorOpen, { severity: "warning" }, false],
    ["severity equal passes", errorOpen, { severity: "error" }, true],
    ["scope must equal the scope's kind", foreign, { scope: "project" }, false],
    ["scope foreign passes", foreign, { scope: "foreign" }, true],
    ["project filter needs that project", inProject, { projectId: "p1" }, true],
    ["another project fails", inProject, { projectId: "p2" }, false],
    ["a global finding fails a project filter", errorOpen, { projectId: "p1" }, false],
    ["category listed passes", inProject, { categories: ["projectSkills", "nameClash"] }, true],
    ["category not listed fails", inProject, { categories: ["nameClash"] }, false],
    ["an empty category list lets nothing through", inProject, { categories: [] }, false],
  ])("%s", (_, subject, change, expected) => {
    expect(matchesFilters(subject, filters(change))).toBe(expected);
  });
});

describe("filter counts", () => {
  const findings = [
    finding("1", { severity: "error" }),
    finding("2", { severity: "warning", review: "validated" }),
    finding("3", { severity: "warning", review: "changed" }),
    finding("4", { severity: "info", scope: { kind: "project", projectId: "p" } }),
  ];

  it("count each state with the other filters kept", () => {
    const states = (f: ReviewFilters) =>
      (["open", "changed", "validated", "all"] as const).map((state) => countWith(findings, f, { state }));
    expect(states(filters({}))).toEqual([3, 1, 1, 4]);
    expect(states(filters({ severity: "warning" }))).toEqual([1, 1, 1, 2]);
    expect(states(filters({ scope: "project" }))).toEqual([1, 0, 0, 1]);
  });

  it("count each severity with the state filter applied", () => {
    const severities = (f: ReviewFilters) =>
      (["error", "warning", "info"] as const).map((severity) => countWith(findings, f, { severity }));
    expect(severities(filters({ state: "open" }))).toEqual([1, 1, 1]);
    expect(severities(filters({ state: "all" }))).toEqual([1, 2, 1]);
    expect(severities(filters({ state: "validated" }))).toEqual([0, 1, 0]);
  });
});

describe("filtersFromPreset", () => {
  it.each<[string, Parameters<typeof filtersFromPreset>[0], ReviewFilters]>([
    [
      "the harness banner's",
      { state: "all", categories: ["velorinDrift", "harnessFormat"] },
      { state: "all", severity: "all", scope: "all", projectId: null, categories: ["velorinDrift", "harnessFormat"] },
    ],
    [
      "a project's",
      { projectId: "p", state: "all" },
      { state: "all", severity: "all", scope: "project", projectId: "p", categories: null },
    ],
    ["a notification's", { state: "open" }, defaultReviewFilters],
    ["an empty one", {}, defaultReviewFilters],
  ])("sets every filter from %s", (_, preset, expected) => {
    expect(filtersFromPreset(preset)).toEqual(expected);
  });
});
