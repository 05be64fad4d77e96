// The Review page's filters: which findings pass, how many would pass with
// each option, and what a preset from another page sets.
import type { Finding, FindingCategory, Severity } from "../api/records";
import type { ReviewPreset } from "../stores/nav";

export type StateFilter = "open" | "changed" | "validated" | "all";
export type SeverityFilter = "all" | Severity;
export type ScopeFilter = "all" | "global" | "project" | "foreign";

export interface ReviewFilters {
  state: StateFilter;
  severity: SeverityFilter;
  scope: ScopeFilter;
  projectId: string | null;
  categories: FindingCategory[] | null;
}

export const defaultReviewFilters: ReviewFilters = {
  state: "open",
  severity: "all",
  scope: "all",
  projectId: null,
  categories: null,
};

export const stateOptions: readonly StateFilter[] = ["open", "changed", "validated", "all"];
export const scopeOptions: readonly ScopeFilter[] = ["all", "global", "project", "foreign"];

// The state filter reads the review itself, not the review rank: "open"
// keeps unreviewed and changed findings, errors included.
export function matchesFilters(finding: Finding, filters: ReviewFilters): boolean {
  if (filters.state === "open" && finding.review === "validated") return false;
  if (filters.state === "changed" && finding.review !== "changed") return false;
  if (filters.state === "validated" && finding.review !== "validated") return false;
  if (filters.severity !== "all" && filters.severity !== finding.severity) return false;
  if (filters.scope !== "all" && filters.scope !== finding.scope.kind) return false;
  if (
    filters.projectId !== null &&
    !(finding.scope.kind === "project" && finding.scope.projectId === filters.projectId)
  ) {
    return false;
  }
  if (filters.categories !== null && !filters.categories.includes(finding.category)) return false;
  return true;
}

// How many of `findings` pass when `change` replaces some filters and the
// others keep their current values.
export function countWith(findings: readonly Finding[], filters: ReviewFilters, change: Partial<ReviewFilters>): number {
  const trial = { ...filters, ...change };
  let count = 0;
  for (const finding of findings) if (matchesFilters(finding, trial)) count++;
  return count;
}

// The filters a preset sets; every field the preset leaves out takes its
// neutral value.
export function filtersFromPreset(preset: ReviewPreset): ReviewFilters {
  return {
    state: preset.state ?? "open",
    severity: preset.severity ?? "all",
    scope: preset.projectId ? "project" : "all",
    projectId: preset.projectId ?? null,
    categories: preset.categories ?? null,
  };
}
