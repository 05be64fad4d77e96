// The Review page's groups: one per place a finding was found.
import { compareFindings, findingSubject, snapshotIndex } from "../api/classify";
import type { Finding, Snapshot } from "../api/records";
import { t } from "../i18n/i18n";

export type ReviewGroupKind = "global" | "project" | "foreign";

export interface ReviewGroup {
  key: string;
  kind: ReviewGroupKind;
  name: string;
  findings: Finding[];
}

const kindRank: Record<ReviewGroupKind, number> = { global: 0, project: 1, foreign: 2 };

// Harness first, then the projects, then Foreign; groups of one rank by
// their translated name, equal names in the order their first findings
// appear. Rows inside a group in `compareFindings` order.
export function groupFindings(findings: readonly Finding[], snapshot: Snapshot): ReviewGroup[] {
  const projects = snapshotIndex(snapshot).projectsById;
  const groups = new Map<string, ReviewGroup>();
  for (const finding of findings) {
    const scope = finding.scope;
    let key: string;
    let kind: ReviewGroupKind;
    let name: string;
    if (scope.kind === "global") {
      [key, kind, name] = ["global", "global", t("Harness")];
    } else if (scope.kind === "foreign") {
      [key, kind, name] = ["foreign", "foreign", t("Foreign")];
    } else {
      key = `project:${scope.projectId}`;
      kind = "project";
      name = projects.get(scope.projectId)?.name ?? t("Project");
    }
    const group = groups.get(key);
    if (group) group.findings.push(finding);
    else groups.set(key, { key, kind, name, findings: [finding] });
  }
  // Map order is first-appearance order, and the sort is stable.
  const list = [...groups.values()];
  for (const group of list) group.findings.sort(compareFindings);
  return list.sort((a, b) => kindRank[a.kind] - kindRank[b.kind] || a.name.localeCompare(b.name));
}

// What a row names: the item the finding concerns; without items, the
// foreign tool's name, or "All hosts" for a global finding without a host.
export function reviewSubject(finding: Finding, snapshot: Snapshot): string | null {
  const subject = findingSubject(finding, snapshot);
  if (subject !== null) return subject;
  const scope = finding.scope;
  if (scope.kind === "foreign") return snapshotIndex(snapshot).foreignToolsById.get(scope.toolId)?.name ?? null;
  if (scope.kind === "global" && scope.host === null) return t("All hosts");
  return null;
}
