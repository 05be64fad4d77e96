// The Review page: the findings of the last scan, filtered, grouped by where
// they were found, selected and validated.
import { ChevronRight, Library, X } from "lucide-react";
import { Fragment, useLayoutEffect, useMemo, useState } from "react";
import { countByReviewRank, reviewRank, snapshotIndex } from "../api/classify";
import { categoryText, hostLabels, reviewRankLabels, severityLabels, severityOrder } from "../api/labels";
import type { Finding, Snapshot } from "../api/records";
import { formatAge } from "../i18n/format";
import { markText, useT } from "../i18n/i18n";
import { unvalidateFindings, useApp } from "../stores/app";
import { clearReviewPreset, showFinding, useNav } from "../stores/nav";
import { Button } from "../widgets/Button";
import { Toolbar } from "../widgets/Toolbar";
import { cn } from "../widgets/cn";
import { reviewTextColours } from "../widgets/colours";
import { categoryIcons, foreignIcon, projectKindIcons, repoIcon } from "../widgets/icons";
import { HostMark } from "../widgets/marks";
import { EmptyState, PageFrame } from "../widgets/PageFrame";
import { SegmentedControl } from "../widgets/SegmentedControl";
import { Spinner } from "../widgets/Spinner";
import { ReviewBar, ReviewDot } from "../widgets/status";
import { Checkbox } from "../widgets/Checkbox";
import { runsOf, useVirtualRows } from "../widgets/virtualRows";
import { groupFindings, type ReviewGroup, reviewSubject } from "./groupFindings";
import {
  countWith,
  defaultReviewFilters,
  filtersFromPreset,
  matchesFilters,
  type ReviewFilters,
  scopeOptions,
  type ScopeFilter,
  type SeverityFilter,
  stateOptions,
  type StateFilter,
} from "./reviewFilters";
import { ValidateDialog } from "./ValidateDialog";

const stateLabels: Record<StateFilter, string> = {
  open: markText("To review"),
  changed: markText("Changed"),
  validated: markText("Validated"),
  all: markText("All"),
};
const scopeLabels: Record<ScopeFilter, string> = {
  all: markText("All"),
  global: markText("Harness"),
  project: markText("Projects"),
  foreign: markText("Foreign"),
};


export function ReviewPage() {
  const snapshot = useApp((s) => s.snapshot);
  return snapshot ? <ReviewContent snapshot={snapshot} /> : null;
}

function ReviewContent({ snapshot }: { snapshot: Snapshot }) {
  const t = useT();
  const preset = useNav((s) => s.reviewPreset);
  const [filters, setFilters] = useState<ReviewFilters>(defaultReviewFilters);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [validating, setValidating] = useState<Finding[] | null>(null);
  const [unvalidating, setUnvalidating] = useState(false);

  // A preset from another page sets every filter and opens every group; the
  // selection stays.
  useLayoutEffect(() => {
    if (!preset) return;
    setFilters(filtersFromPreset(preset));
    setCollapsed(new Set());
    clearReviewPreset();
  }, [preset]);

  const all = snapshot.findings;
  const shown = useMemo(() => all.filter((finding) => matchesFilters(finding, filters)), [all, filters]);
  const groups = useMemo(() => groupFindings(shown, snapshot), [shown, snapshot]);
  // Filtered-out and vanished ids stay selected but count for nothing.
  const selected = shown.filter((finding) => selection.has(finding.id));
  const withApproval = selected.filter((finding) => finding.validatedAt !== null);
  const toValidate = selected.filter((finding) => finding.validatable && finding.review !== "validated");

  const change = (part: Partial<ReviewFilters>) => setFilters((current) => ({ ...current, ...part }));
  const select = (ids: readonly string[], on: boolean) =>
    setSelection((current) => {
      const next = new Set(current);
      for (const id of ids) {
        if (on) next.add(id);
        else next.delete(id);
      }
      return next;
    });
  const toggleGroup = (key: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  const onUnvalidate = async () => {
    setUnvalidating(true);
    const ok = await unvalidateFindings(withApproval.map((finding) => finding.id));
    setUnvalidating(false);
    if (ok) setSelection(new Set());
  };

  let empty = null;
  if (shown.length === 0) {
    if (all.length === 0) {
      empty = <EmptyState title={t("No findings")} description={t("The last scan found nothing to review.")} />;
    } else if (filters.state === "open" && all.every((finding) => finding.review === "validated")) {
      empty = (
        <EmptyState
          title={t("All reviewed")}
          description={t("Every finding is validated. One that changes comes back here.")}
        >
          <Button variant="outline" size="sm" onClick={() => change({ state: "validated" })}>
            {t("Show validated")}
          </Button>
        </EmptyState>
      );
    } else {
      empty = (
        <EmptyState
          title={t("Nothing matches these filters")}
          description={t("Each count beside a filter applies the other filters.")}
        >
          <Button variant="outline" size="sm" onClick={() => setFilters(defaultReviewFilters)}>
            {t("Clear filters")}
          </Button>
        </EmptyState>
      );
    }
  }

  return (
    <PageFrame title={t("Review")}>
      <div className="flex flex-col gap-4 pb-16">
        <FilterBar findings={all} filters={filters} onChange={change} snapshot={snapshot} />
        {empty ?? (
          <FindingList
            groups={groups}
            snapshot={snapshot}
            collapsed={collapsed}
            onToggle={toggleGroup}
            selection={selection}
            onSelect={select}
          />
        )}
      </div>
      {selected.length > 0 && (
        <Toolbar
          label={t("Selected findings")}
          data-region="selection"
          className="sticky bottom-4 mx-auto flex w-fit items-center gap-2 rounded-lg border bg-background px-3 py-2 shadow-lg"
        >
          <span className="text-sm tabular-nums">
            {selected.length === 1 ? t("1 selected") : t("{{count}} selected", { count: selected.length })}
          </span>
          <span className="text-xs text-muted-foreground">{t("F6 in the list comes here")}</span>
          <Button variant="ghost" size="sm" onClick={() => setSelection(new Set())}>
            {t("Clear")}
          </Button>
          <Button
            variant="outline"
            size="sm"
            disabled={withApproval.length === 0 || unvalidating}
            onClick={() => void onUnvalidate()}
          >
            {unvalidating && <Spinner />}
            {t("Unvalidate")}
            {withApproval.length > 0 && <span className="font-mono">{withApproval.length}</span>}
          </Button>
          <Button
            variant="brand"
            size="sm"
            disabled={toValidate.length === 0}
            onClick={() => setValidating(selected.filter((finding) => finding.review !== "validated"))}
          >
            {t("Validate")}
            {toValidate.length > 0 && <span className="font-mono">{toValidate.length}</span>}
          </Button>
        </Toolbar>
      )}
      <ValidateDialog
        findings={validating ?? []}
        open={validating !== null}
        onOpenChange={(open) => {
          if (!open) setValidating(null);
        }}
        onDone={() => setSelection(new Set())}
      />
    </PageFrame>
  );
}

function FilterBar({
  findings,
  filters,
  onChange,
  snapshot,
}: {
  findings: readonly Finding[];
  filters: ReviewFilters;
  onChange: (part: Partial<ReviewFilters>) => void;
  snapshot: Snapshot;
}) {
  const t = useT();
  const project =
    filters.projectId === null ? null : (snapshotIndex(snapshot).projectsById.get(filters.projectId) ?? null);
  const projectName = project?.name ?? t("Project");
  const ProjectIcon = project ? projectKindIcons[project.kind] : repoIcon;
  return (
    <div className="flex flex-wrap items-center gap-2">
      <SegmentedControl
        ariaLabel={t("Review state")}
        value={filters.state}
        onChange={(state) => onChange({ state })}
        options={stateOptions.map((state) => ({
          value: state,
          label: t(stateLabels[state]),
          count: countWith(findings, filters, { state }),
        }))}
      />
      <SegmentedControl<SeverityFilter>
        ariaLabel={t("Severity")}
        value={filters.severity}
        onChange={(severity) => onChange({ severity })}
        options={[
          { value: "all", label: t("Any") },
          ...severityOrder.map((severity) => ({
            value: severity,
            label: t(severityLabels[severity]),
            count: countWith(findings, filters, { severity }),
          })),
        ]}
      />
      {filters.projectId === null && (
        <SegmentedControl
          ariaLabel={t("Scope")}
          value={filters.scope}
          onChange={(scope) => onChange({ scope })}
          options={scopeOptions.map((scope) => ({
            value: scope,
            label: t(scopeLabels[scope]),
            ...(scope === "all" ? {} : { count: countWith(findings, filters, { scope }) }),
          }))}
        />
      )}
      {filters.projectId !== null && (
        <FilterChip
          label={t("Remove project filter {{name}}", { name: projectName })}
          onRemove={() => onChange({ projectId: null, scope: "all" })}
        >
          <ProjectIcon className="size-3.5" />
          {projectName}
        </FilterChip>
      )}
      {filters.categories !== null && (
        <FilterChip label={t("Remove category filter")} onRemove={() => onChange({ categories: null })}>
          {filters.categories.map((category) => categoryText(category)).join(" · ")}
        </FilterChip>
      )}
    </div>
  );
}

function FilterChip({ label, onRemove, children }: { label: string; onRemove: () => void; children: React.ReactNode }) {
  return (
    <span className="inline-flex h-7 items-center gap-1.5 rounded-md border bg-muted pr-1 pl-2 text-xs">
      {children}
      <button type="button" aria-label={label} onClick={onRemove} className="rounded-sm p-0.5 hover:bg-accent">
        <X className="size-3.5" />
      </button>
    </span>
  );
}

// The groups' headers and their open groups' findings as one list of rows,
// of which only those near the view are drawn.
type ReviewRow =
  | { kind: "group"; key: string; group: ReviewGroup }
  | { kind: "finding"; key: string; group: ReviewGroup; finding: Finding; position: number };

function reviewRows(groups: readonly ReviewGroup[], collapsed: ReadonlySet<string>): ReviewRow[] {
  const rows: ReviewRow[] = [];
  for (const group of groups) {
    rows.push({ kind: "group", key: `group:${group.key}`, group });
    if (collapsed.has(group.key)) continue;
    group.findings.forEach((finding, position) =>
      rows.push({ kind: "finding", key: `finding:${finding.id}`, group, finding, position }),
    );
  }
  return rows;
}

// The estimated heights in pixels of a group's header (with the gap above
// it) and of a finding's row; drawn rows are measured.
const headerHeight = 60;
const findingHeight = 49;

function FindingList({
  groups,
  snapshot,
  collapsed,
  onToggle,
  selection,
  onSelect,
}: {
  groups: readonly ReviewGroup[];
  snapshot: Snapshot;
  collapsed: ReadonlySet<string>;
  onToggle: (key: string) => void;
  selection: ReadonlySet<string>;
  onSelect: (ids: readonly string[], on: boolean) => void;
}) {
  const rows = useMemo(() => reviewRows(groups, collapsed), [groups, collapsed]);
  const list = useVirtualRows<HTMLDivElement>(
    rows.length,
    (index) => (rows[index].kind === "group" ? headerHeight : findingHeight),
    (index) => rows[index].key,
  );

  // The drawn rows of one group: its header when drawn, and its drawn
  // findings as one list, so that a screen reader still hears each group's
  // list and a row's place in it.
  const segments = runsOf(list.indexes, (index) => rows[index].group).map(({ group, indexes }) => {
    const header = rows[indexes[0]].kind === "group" ? indexes[0] : null;
    return { group, header, findings: header === null ? indexes : indexes.slice(1) };
  });
  const findingRow = (index: number) => {
    const row = rows[index] as Extract<ReviewRow, { kind: "finding" }>;
    const finding = row.finding;
    return (
      <FindingRow
        key={row.key}
        index={index}
        measure={list.measure}
        finding={finding}
        position={row.position}
        count={row.group.findings.length}
        snapshot={snapshot}
        selected={selection.has(finding.id)}
        onSelect={(on) => onSelect([finding.id], on)}
      />
    );
  };
  return (
    <div ref={list.listRef} style={{ paddingTop: list.before, paddingBottom: list.after }}>
      {segments.map(({ group, header, findings }) => (
        <Fragment key={group.key}>
          {header !== null && (
            <GroupHeader
              index={header}
              measure={list.measure}
              group={group}
              first={header === 0}
              snapshot={snapshot}
              expanded={!collapsed.has(group.key)}
              onToggle={() => onToggle(group.key)}
              selection={selection}
              onSelect={onSelect}
            />
          )}
          {findings.length > 0 && (
            <ul aria-label={group.name} className="contents">
              {findings.map(findingRow)}
            </ul>
          )}
        </Fragment>
      ))}
    </div>
  );
}

function GroupHeader({
  index,
  measure,
  group,
  first,
  snapshot,
  expanded,
  onToggle,
  selection,
  onSelect,
}: {
  index: number;
  measure: (element: Element | null) => void;
  group: ReviewGroup;
  first: boolean;
  snapshot: Snapshot;
  expanded: boolean;
  onToggle: () => void;
  selection: ReadonlySet<string>;
  onSelect: (ids: readonly string[], on: boolean) => void;
}) {
  const t = useT();
  const ids = group.findings.map((finding) => finding.id);
  const count = ids.filter((id) => selection.has(id)).length;
  let Icon = group.kind === "foreign" ? foreignIcon : Library;
  if (group.kind === "project") {
    const project = snapshotIndex(snapshot).projectsById.get(group.key.slice("project:".length));
    Icon = project ? projectKindIcons[project.kind] : repoIcon;
  }
  // The gap above a group is the row's own padding, so that it counts in
  // the row's measured height.
  return (
    <div ref={measure} data-index={index} className={cn(!first && "pt-4")}>
      <div
        data-group={group.key}
        className={cn("flex items-center gap-3 border px-3 py-2", expanded ? "rounded-t-lg" : "rounded-lg")}
      >
        <Checkbox
          label={t("Select all in {{name}}", { name: group.name })}
          checked={count > 0 && count === ids.length}
          indeterminate={count > 0 && count < ids.length}
          onChange={(on) => onSelect(ids, on)}
        />
        <button
          type="button"
          aria-expanded={expanded}
          onClick={onToggle}
          className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm font-medium"
        >
          <ChevronRight className={cn("size-4 shrink-0 transition-transform", expanded && "rotate-90")} />
          <Icon className="size-4 shrink-0 text-muted-foreground" />
          <span className="truncate">{group.name}</span>
          <span className="font-mono text-xs text-muted-foreground">{group.findings.length}</span>
        </button>
        <div className="w-24">
          <ReviewBar counts={countByReviewRank(group.findings)} />
        </div>
      </div>
    </div>
  );
}

function FindingRow({
  index,
  measure,
  finding,
  position,
  count,
  snapshot,
  selected,
  onSelect,
}: {
  index: number;
  measure: (element: Element | null) => void;
  finding: Finding;
  position: number;
  count: number;
  snapshot: Snapshot;
  selected: boolean;
  onSelect: (on: boolean) => void;
}) {
  const t = useT();
  const category = categoryText(finding.category);
  const subject = reviewSubject(finding, snapshot);
  const rank = reviewRank(finding);
  const Icon = categoryIcons[finding.category];
  const host = finding.scope.kind === "global" ? finding.scope.host : null;
  return (
    <li
      ref={measure}
      data-index={index}
      data-finding={finding.id}
      aria-setsize={count}
      aria-posinset={position + 1}
      className={cn(
        "flex items-center gap-3 border-x border-b px-3 py-1.5",
        position === count - 1 && "rounded-b-lg",
        selected && "bg-accent/60",
      )}
    >
      <Checkbox
        label={
          subject === null
            ? t("Select {{category}}", { category })
            : t("Select {{category}}: {{subject}}", { category, subject })
        }
        checked={selected}
        onChange={onSelect}
      />
      <button
        type="button"
        onClick={() => showFinding(finding.id)}
        className="flex min-w-0 flex-1 items-center gap-3 rounded-md px-1 py-0.5 text-left hover:bg-accent"
      >
        <Icon className={cn("size-4 shrink-0", reviewTextColours[rank])} />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm font-medium">{category}</span>
          {subject !== null && (
            <span className="truncate text-xs text-muted-foreground" title={subject}>
              {subject}
            </span>
          )}
        </span>
        {host && (
          <span className="flex shrink-0 items-center gap-1 text-xs text-muted-foreground">
            <HostMark host={host} size="xs" />
            {hostLabels[host]}
          </span>
        )}
        {finding.validatedAt !== null ? (
          <span className="shrink-0 text-xs text-muted-foreground">{formatAge(finding.validatedAt)}</span>
        ) : (
          !finding.validatable && <span className="shrink-0 text-xs text-muted-foreground">{t("Fix required")}</span>
        )}
        <span className={cn("flex w-24 shrink-0 items-center gap-1.5 text-xs", reviewTextColours[rank])}>
          <ReviewDot rank={rank} />
          {t(reviewRankLabels[rank])}
        </span>
      </button>
    </li>
  );
}
