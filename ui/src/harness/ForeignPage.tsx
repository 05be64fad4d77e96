// The Foreign page: what the agents load from other sources, other tools'
// harness files in the projects, and other agents' folders. It only shows
// and opens details.
import { ChevronRight } from "lucide-react";
import { useMemo, useState } from "react";
import { compareFindings, foreignFileKinds, lookUpFindings, reviewRank, scopeLabel, worstReviewRank } from "../api/classify";
import { groupKind, hostLabels, kindGroupText, kindOrder, kindText, reviewRankLabels } from "../api/labels";
import type { Finding, ForeignTool, Snapshot } from "../api/records";
import { formatAge } from "../i18n/format";
import { markText, useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { showDetail, showFinding, showItem } from "../stores/nav";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { reviewTextColours } from "../widgets/colours";
import { kindIcons } from "../widgets/icons";
import { BrandMark } from "../widgets/marks";
import { EmptyState, PageFrame, SectionFrame } from "../widgets/PageFrame";
import { ReviewDot } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { useVirtualRows } from "../widgets/virtualRows";
import { groupLibrary, type LibraryEntry } from "./groupLibrary";
import { type SourceGroupData, sourceGroups } from "./sourceGroups";

export function ForeignPage() {
  const snapshot = useApp((s) => s.snapshot);
  return snapshot ? <ForeignContent snapshot={snapshot} /> : null;
}

export function CountText({ count, singular, plural }: { count: number; singular: string; plural: string }) {
  const t = useT();
  return (
    <>
      <span className="font-mono">{count}</span> {count === 1 ? t(singular) : t(plural)}
    </>
  );
}

function ForeignContent({ snapshot }: { snapshot: Snapshot }) {
  const t = useT();
  const { hosts, device } = snapshot;
  const entries = useMemo(
    () =>
      groupLibrary(hosts, device.os).filter(
        (entry) => entry.item.owner === "thirdParty" || entry.item.owner === "unknown",
      ),
    [hosts, device.os],
  );
  const groups = sourceGroups(entries);
  const projectFindings = snapshot.findings.filter((finding) => finding.category === "foreignHarness").sort(compareFindings);
  const tools = [...snapshot.foreignTools].sort(
    (a, b) => a.name.localeCompare(b.name) || a.path.localeCompare(b.path),
  );

  return (
    <PageFrame title={t("Foreign")}>
      <div className="flex flex-col gap-8">
        <SectionFrame
          title={t("In your active hosts")}
          description={
            <>
              <CountText count={entries.length} singular={markText("element")} plural={markText("elements")} />{" "}
              {t("in Claude Code, Codex or OMP from other sources, grouped by source. Shared files count once.")}
            </>
          }
        >
          <div className="rounded-lg border">
            {groups.length === 0 ? (
              <EmptyState
                title={t("Every host element comes from Velorin or a project")}
                description={t("Nothing third-party or unattributed is loaded by Claude Code, Codex or OMP.")}
              />
            ) : (
              groups.map((group) => <SourceGroup key={group.label} group={group} />)
            )}
          </div>
        </SectionFrame>
        <SectionFrame
          title={t("In your projects")}
          description={
            <>
              <CountText count={projectFindings.length} singular={markText("finding")} plural={markText("findings")} />{" "}
              {t("about other tools' harness files inside your projects. Open one to see the files.")}
            </>
          }
        >
          <div className="rounded-lg border">
            {projectFindings.length === 0 ? (
              <EmptyState
                title={t("No other tools' files in your projects")}
                description={t("Projects hold only harness files Claude Code, Codex or OMP read.")}
              />
            ) : (
              <ForeignFindingList findings={projectFindings} snapshot={snapshot} />
            )}
          </div>
        </SectionFrame>
        <SectionFrame
          title={t("Other agents")}
          description={
            <>
              <CountText count={tools.length} singular={markText("folder")} plural={markText("folders")} />{" "}
              {t(
                "of other agent tools, shown as they are. Velorin never changes or removes them, and a folder does not mean the tool runs.",
              )}
            </>
          }
        >
          <div className="rounded-lg border">
            {tools.length === 0 ? (
              <EmptyState
                title={t("No other agents found")}
                description={t("Your home folder holds no folders of other agent tools.")}
              />
            ) : (
              <table className="w-full table-fixed text-sm">
                <thead className="text-left text-xs text-muted-foreground">
                  <tr className="border-b">
                    <th className="px-3 py-1.5 font-medium">{t("Folder")}</th>
                    <th className="w-56 px-3 py-1.5 font-medium">{t("Detected")}</th>
                    <th className="w-20 px-3 py-1.5 font-medium">{t("Modified")}</th>
                    <th className="w-28 px-3 py-1.5 font-medium">{t("State")}</th>
                  </tr>
                </thead>
                <tbody>
                  {tools.map((tool) => (
                    <ForeignToolRow key={tool.id} tool={tool} />
                  ))}
                </tbody>
              </table>
            )}
          </div>
        </SectionFrame>
      </div>
    </PageFrame>
  );
}

function SourceGroup({ group }: { group: SourceGroupData }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const unknown = group.entries[0].item.owner === "unknown";
  const kinds = kindOrder.filter((kind) => group.entries.some((entry) => groupKind(entry.item.kind) === kind));
  const facts = [
    ...(unknown ? [t("Velorin could not attribute these; inspect them before keeping")] : []),
    ...kinds.map((kind) => kindGroupText(kind)),
  ];
  return (
    <div data-source={group.label} className="border-b last:border-b-0">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-accent/50"
      >
        <ChevronRight className={cn("size-4 shrink-0 transition-transform", open && "rotate-90")} />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm font-medium" title={unknown ? t("Source not identified") : group.label}>
            {unknown ? t("Source not identified") : group.label}
          </span>
          <span className="truncate text-xs text-muted-foreground" title={facts.join(" · ")}>
            {facts.join(" · ")}
          </span>
        </span>
        <span className="shrink-0 text-xs text-muted-foreground">
          <CountText count={group.entries.length} singular={markText("element")} plural={markText("elements")} />
        </span>
      </button>
      {open && <SourceEntries entries={group.entries} />}
    </div>
  );
}

// The estimated heights in pixels of a source's entry and of a finding's
// row; drawn rows are measured.
const entryHeight = 52;
const findingHeight = 62;

// Only the entries near the view are drawn.
function SourceEntries({ entries }: { entries: readonly LibraryEntry[] }) {
  const list = useVirtualRows<HTMLUListElement>(
    entries.length,
    () => entryHeight,
    (index) => entries[index].key,
  );
  return (
    <ul ref={list.listRef} style={{ paddingTop: list.before, paddingBottom: list.after + 8 }}>
      {list.indexes.map((index) => (
        <SourceEntry
          key={entries[index].key}
          index={index}
          count={entries.length}
          measure={list.measure}
          entry={entries[index]}
        />
      ))}
    </ul>
  );
}

// Only the rows near the view are drawn; each says its place in the list.
function ForeignFindingList({ findings, snapshot }: { findings: readonly Finding[]; snapshot: Snapshot }) {
  const list = useVirtualRows<HTMLDivElement>(
    findings.length,
    () => findingHeight,
    (index) => findings[index].id,
  );
  return (
    <div ref={list.listRef} role="list" style={{ paddingTop: list.before, paddingBottom: list.after }}>
      {list.indexes.map((index) => (
        <ForeignFindingRow
          key={findings[index].id}
          index={index}
          count={findings.length}
          measure={list.measure}
          finding={findings[index]}
          snapshot={snapshot}
        />
      ))}
    </div>
  );
}

function SourceEntry({
  index,
  count,
  measure,
  entry,
}: {
  index: number;
  count: number;
  measure: (element: Element | null) => void;
  entry: LibraryEntry;
}) {
  const t = useT();
  const item = entry.item;
  const Icon = kindIcons[item.kind];
  const target = item.linkTarget ?? item.path;
  return (
    <li
      ref={measure}
      data-index={index}
      aria-setsize={count}
      aria-posinset={index + 1}
      data-entry={entry.key}
      className="flex items-start gap-2 px-3 py-1.5 pl-9"
    >
      <TooltipLabel text={kindText(item.kind)}>
        <span role="img" aria-label={kindText(item.kind)} className="mt-0.5 inline-flex text-muted-foreground">
          <Icon className="size-4" />
        </span>
      </TooltipLabel>
      <button type="button" onClick={() => showItem(item.id)} className="flex min-w-0 flex-1 flex-col text-left hover:underline">
        <span className="truncate text-sm font-medium" title={item.name}>
          {item.name}
        </span>
        {item.description && <span className="line-clamp-2 text-xs text-muted-foreground">{item.description}</span>}
        <TooltipLabel text={target}>
          <span className="truncate font-mono text-xs text-muted-foreground">{target}</span>
        </TooltipLabel>
      </button>
      <div className="flex shrink-0 gap-0.5">
        {entry.installations.map(({ host, item: installed }) => (
          <TooltipLabel key={installed.id} text={t("Inspect in {{host}}", { host: hostLabels[host] })}>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label={t("Inspect {{name}} in {{host}}", { name: item.name, host: hostLabels[host] })}
              onClick={() => showItem(installed.id)}
            >
              <BrandMark host={host} className="size-4" />
            </Button>
          </TooltipLabel>
        ))}
      </div>
    </li>
  );
}

function ForeignFindingRow({
  index,
  count,
  measure,
  finding,
  snapshot,
}: {
  index: number;
  count: number;
  measure: (element: Element | null) => void;
  finding: Finding;
  snapshot: Snapshot;
}) {
  const t = useT();
  const rank = reviewRank(finding);
  const scope = scopeLabel(finding, snapshot);
  return (
    <div
      ref={measure}
      data-index={index}
      role="listitem"
      aria-setsize={count}
      aria-posinset={index + 1}
      data-finding={finding.id}
      className={cn("flex items-center gap-3 px-3 py-2", index < count - 1 && "border-b")}
    >
      <button type="button" onClick={() => showFinding(finding.id)} className="flex min-w-0 flex-1 flex-col text-left hover:underline">
        <span className="truncate text-sm font-medium" title={finding.title}>
          {finding.title}
        </span>
        <span className="line-clamp-2 text-xs text-muted-foreground">{finding.detail}</span>
      </button>
      <TooltipLabel text={scope}>
        <span className="w-32 shrink-0 truncate text-xs">{scope}</span>
      </TooltipLabel>
      <span className={cn("flex w-24 shrink-0 items-center gap-1.5 text-xs", reviewTextColours[rank])}>
        <ReviewDot rank={rank} />
        {t(reviewRankLabels[rank])}
      </span>
    </div>
  );
}

function ForeignToolRow({ tool }: { tool: ForeignTool }) {
  const t = useT();
  const findingsById = useApp((s) => s.findings);
  const findings = lookUpFindings(tool.findingIds, findingsById);
  const rank = worstReviewRank(findings);
  const kinds = foreignFileKinds(tool);
  const present = kindOrder.filter((kind) => (kinds[kind as keyof typeof kinds] ?? 0) > 0);
  let detected;
  if (findings.some((finding) => finding.category === "scanError")) detected = t("Could not read this folder");
  else if (present.length === 0) detected = <span className="text-muted-foreground">{t("No harness files")}</span>;
  else {
    detected = (
      <span className="flex flex-wrap gap-x-2">
        {present.map((kind) => (
          <span key={kind}>
            {kindGroupText(kind)} <span className="font-mono">{kinds[kind as keyof typeof kinds]}</span>
          </span>
        ))}
      </span>
    );
  }
  return (
    <tr data-tool={tool.id} className="border-b last:border-b-0">
      <td className="px-3 py-1.5">
        <button
          type="button"
          aria-label={t("Inspect {{name}} folder", { name: tool.name })}
          onClick={() => showDetail({ kind: "foreign", id: tool.id })}
          className="flex w-full min-w-0 flex-col text-left hover:underline"
        >
          <span className="truncate font-medium">{tool.name}</span>
          <TooltipLabel text={tool.path}>
            <span className="truncate font-mono text-xs text-muted-foreground">{tool.path}</span>
          </TooltipLabel>
        </button>
      </td>
      <td className="px-3 py-1.5 text-xs">{detected}</td>
      <td className="px-3 py-1.5 text-xs">{tool.lastModified ? formatAge(tool.lastModified) : "—"}</td>
      <td className="px-3 py-1.5 text-xs">
        {rank ? (
          <span className={cn("flex items-center gap-1.5", reviewTextColours[rank])}>
            <ReviewDot rank={rank} />
            {t(reviewRankLabels[rank])}
          </span>
        ) : (
          <span className="text-muted-foreground">—</span>
        )}
      </td>
    </tr>
  );
}
