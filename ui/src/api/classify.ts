// Classifiers over the Snapshot's findings and items, shared by the pages.
import { t } from "../i18n/i18n";
import {
  categoryLabels,
  groupKind,
  hostLabels,
  kindGroupText,
  ownerLabels,
  ownerOrder,
  reviewRankOrder,
  severityRank,
  type GroupKind,
  type ReviewRank,
} from "./labels";
import type { Finding, ForeignTool, HostRecord, Item, Owner, Project, Snapshot } from "./records";

export function reviewRank(finding: Finding): ReviewRank {
  if (finding.review === "validated") return "validated";
  if (finding.severity === "error") return "error";
  return finding.review;
}

export function worstReviewRank(findings: readonly Finding[]): ReviewRank | null {
  let worst: number | null = null;
  for (const finding of findings) {
    const position = reviewRankOrder.indexOf(reviewRank(finding));
    if (worst === null || position < worst) worst = position;
  }
  return worst === null ? null : reviewRankOrder[worst];
}

export function countByReviewRank(findings: readonly Finding[]): Record<ReviewRank, number> {
  const counts: Record<ReviewRank, number> = { error: 0, changed: 0, unreviewed: 0, validated: 0 };
  for (const finding of findings) counts[reviewRank(finding)]++;
  return counts;
}

export const isOpen = (finding: Finding): boolean => finding.review !== "validated";

// The platform's locale-aware comparison (the same in every language: the
// category's English label is compared, not its translation).
const compareText = (a: string, b: string) => a.localeCompare(b);

export function compareFindings(a: Finding, b: Finding): number {
  return (
    reviewRankOrder.indexOf(reviewRank(a)) - reviewRankOrder.indexOf(reviewRank(b)) ||
    severityRank[a.severity] - severityRank[b.severity] ||
    compareText(categoryLabels[a.category], categoryLabels[b.category]) ||
    compareText(a.title, b.title)
  );
}

export function lookUpFindings(ids: readonly string[], findingsById: ReadonlyMap<string, Finding>): Finding[] {
  const found: Finding[] = [];
  for (const id of ids) {
    const finding = findingsById.get(id);
    if (finding) found.push(finding);
  }
  return found;
}

export function countByKind(items: readonly Item[]): Partial<Record<GroupKind, number>> {
  const counts: Partial<Record<GroupKind, number>> = {};
  for (const item of items) {
    const kind = groupKind(item.kind);
    counts[kind] = (counts[kind] ?? 0) + 1;
  }
  return counts;
}

export function countByOwner(items: readonly Item[]): Record<Owner, number> {
  const counts = Object.fromEntries(ownerOrder.map((owner) => [owner, 0])) as Record<Owner, number>;
  for (const item of items) counts[item.owner]++;
  return counts;
}

export function ownerLabel(item: Item): string {
  if (item.owner === "thirdParty" && item.ownerLabel) return item.ownerLabel;
  return item.owner === "velorin" ? ownerLabels.velorin : t(ownerLabels[item.owner]);
}

export interface SnapshotIndex {
  itemsById: ReadonlyMap<string, Item>;
  itemsByFinding: ReadonlyMap<string, readonly Item[]>;
  projectsById: ReadonlyMap<string, Project>;
  foreignToolsById: ReadonlyMap<string, ForeignTool>;
}

const indexes = new WeakMap<Snapshot, SnapshotIndex>();

// Look-ups over one Snapshot object, built once and kept as long as that
// object lives. Items come from every host, then every project; the first
// item of an id wins and later ones of the same id are skipped entirely.
export function snapshotIndex(snapshot: Snapshot): SnapshotIndex {
  const cached = indexes.get(snapshot);
  if (cached) return cached;
  const itemsById = new Map<string, Item>();
  const itemsByFinding = new Map<string, Item[]>();
  const add = (item: Item) => {
    if (itemsById.has(item.id)) return;
    itemsById.set(item.id, item);
    for (const findingId of item.findingIds) {
      const list = itemsByFinding.get(findingId);
      if (list) list.push(item);
      else itemsByFinding.set(findingId, [item]);
    }
  };
  for (const host of snapshot.hosts) host.items.forEach(add);
  for (const project of snapshot.projects) project.items.forEach(add);
  const index: SnapshotIndex = {
    itemsById,
    itemsByFinding,
    projectsById: new Map(snapshot.projects.map((project) => [project.id, project])),
    foreignToolsById: new Map(snapshot.foreignTools.map((tool) => [tool.id, tool])),
  };
  indexes.set(snapshot, index);
  return index;
}

export function scopeLabel(finding: Finding, snapshot: Snapshot): string {
  const scope = finding.scope;
  switch (scope.kind) {
    case "global":
      return scope.host ? hostLabels[scope.host] : t("All hosts");
    case "project":
      return snapshotIndex(snapshot).projectsById.get(scope.projectId)?.name ?? t("Project");
    case "foreign":
      return snapshotIndex(snapshot).foreignToolsById.get(scope.toolId)?.name ?? t("Tool");
  }
}

// What a finding is about: the one item that lists it, or the first item's
// owner and kind when several do; nothing when none does.
export function findingSubject(finding: Finding, snapshot: Snapshot): string | null {
  const items = snapshotIndex(snapshot).itemsByFinding.get(finding.id) ?? [];
  if (items.length === 0) return null;
  const first = items[0];
  if (items.length === 1) return first.name;
  const kind = kindGroupText(first.kind);
  return t("{{owner}} {{kind}}", { owner: ownerLabel(first), kind: kind.toLowerCase() });
}

// The findings about a host: those its items name, in item order, then the
// global findings of that host; each once.
export function hostFindings(
  host: HostRecord,
  snapshot: Snapshot,
  findingsById: ReadonlyMap<string, Finding>,
): Finding[] {
  const ids = new Set<string>();
  for (const item of host.items) for (const id of item.findingIds) ids.add(id);
  for (const finding of snapshot.findings) {
    if (finding.scope.kind === "global" && finding.scope.host === host.host) ids.add(finding.id);
  }
  return lookUpFindings([...ids], findingsById);
}

export type ForeignFileKind = "mcp" | "hook" | "skill" | "subagent" | "instructions" | "setting";

// Counts a foreign tool's harness files by kind, from the last component of
// each path; the first rule that matches wins.
export function foreignFileKinds(tool: ForeignTool): Partial<Record<ForeignFileKind, number>> {
  const counts: Partial<Record<ForeignFileKind, number>> = {};
  for (const path of tool.harnessFiles) {
    const normal = path.replaceAll("\\", "/").toLowerCase();
    const name = normal.slice(normal.lastIndexOf("/") + 1);
    let kind: ForeignFileKind;
    if (name.includes("mcp")) kind = "mcp";
    else if (name === "hooks" || name.startsWith("hooks.")) kind = "hook";
    else if (name === "skills") kind = "skill";
    else if (name === "agents") kind = "subagent";
    else if (name.endsWith(".md")) kind = "instructions";
    else kind = "setting";
    counts[kind] = (counts[kind] ?? 0) + 1;
  }
  return counts;
}
