// The Harness page: what every agent loads from its own home, each shared
// entry once, and the findings about the machine as a whole.
import { useMemo, useState } from "react";
import { compareFindings, ownerLabel } from "../api/classify";
import { hostLabels, kindGroupText, kindText, type GroupKind } from "../api/labels";
import type { Finding, Host, Snapshot } from "../api/records";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { showItem } from "../stores/nav";
import { Button } from "../widgets/Button";
import { FindingChip } from "../widgets/chips";
import { cn } from "../widgets/cn";
import { kindIcons } from "../widgets/icons";
import { BrandMark } from "../widgets/marks";
import { EmptyState, PageFrame, SectionFrame } from "../widgets/PageFrame";
import { SegmentedControl, type SegmentOption } from "../widgets/SegmentedControl";
import { StateLegend } from "../widgets/status";
import { SpacerRow } from "../widgets/SpacerRow";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { useVirtualRows } from "../widgets/virtualRows";
import { brandIcons } from "./brandIcons";
import { groupLibrary, type LibraryEntry } from "./groupLibrary";
import { emptyLibraryFilters, filtersActive, type LibraryFilters, viewLibrary } from "./libraryFilters";
import { SearchField } from "./SearchField";

export function HarnessPage() {
  const snapshot = useApp((s) => s.snapshot);
  return snapshot ? <HarnessContent snapshot={snapshot} /> : null;
}

function HarnessContent({ snapshot }: { snapshot: Snapshot }) {
  const t = useT();
  const { hosts, device } = snapshot;
  const entries = useMemo(() => groupLibrary(hosts, device.os), [hosts, device.os]);
  const [filters, setFilters] = useState<LibraryFilters>(emptyLibraryFilters);
  const view = viewLibrary(entries, filters);
  const change = (part: Partial<LibraryFilters>) => setFilters((current) => ({ ...current, ...part }));
  const machineWide = snapshot.findings
    .filter((finding) => finding.scope.kind === "global" && finding.scope.host === null)
    .sort(compareFindings);

  const providerOptions: SegmentOption<"all" | Host>[] = [
    { value: "all", label: t("All hosts"), count: view.kept.length },
    ...hosts.map((record) => ({
      value: record.host,
      label: hostLabels[record.host],
      icon: brandIcons[record.host],
      count: view.hostCount(record.host),
    })),
  ];
  const typeOptions: SegmentOption<"all" | GroupKind>[] = [
    { value: "all", label: t("All types"), count: view.providerEntries.length },
    ...view.typeOptions.map((kind) => ({
      value: kind,
      label: kindGroupText(kind),
      icon: kindIcons[kind],
      count: view.typeCount(kind),
    })),
  ];

  return (
    <PageFrame title={t("Harness")}>
      <div className="flex flex-col gap-8">
        <section aria-label={t("Harness library")} className="flex flex-col gap-3">
          <div className="flex flex-wrap items-center gap-2">
            <SearchField
              value={filters.query}
              onChange={(query) => change({ query })}
              placeholder={t("Search elements, sources or hosts")}
              label={t("Search harness library")}
            />
            <SegmentedControl
              ariaLabel={t("Provider")}
              value={filters.provider}
              onChange={(provider) => change({ provider })}
              options={providerOptions}
            />
            <button
              type="button"
              role="switch"
              aria-checked={filters.hideVelorin}
              onClick={() => change({ hideVelorin: !filters.hideVelorin })}
              className="inline-flex items-center gap-2 text-xs"
            >
              <span
                aria-hidden="true"
                className={cn(
                  "relative inline-flex h-4 w-7 items-center rounded-full transition-colors",
                  filters.hideVelorin ? "bg-primary" : "bg-muted-foreground/30",
                )}
              >
                <span
                  className={cn(
                    "inline-block size-3 rounded-full bg-background transition-transform",
                    filters.hideVelorin ? "translate-x-3.5" : "translate-x-0.5",
                  )}
                />
              </span>
              {t("Hide Velorin")}
            </button>
            <SegmentedControl
              ariaLabel={t("Element type")}
              value={filters.type}
              onChange={(type) => change({ type })}
              options={typeOptions}
            />
          </div>
          <p className="text-xs text-muted-foreground" data-status="">
            <span className="font-mono">{view.shown.length}</span> {t("of")}{" "}
            <span className="font-mono">{entries.length}</span> {t("elements, shared sources counted once")}
          </p>
          {view.shown.length === 0 ? (
            <div className="rounded-lg border">
              {entries.length === 0 ? (
                <EmptyState
                  title={t("No global harness elements found")}
                  description={t("The last scan found nothing installed in Claude Code, Codex or OMP.")}
                />
              ) : (
                <EmptyState title={t("No elements match these filters")} description={t("Try another search, host or type.")}>
                  {filtersActive(filters) && (
                    <Button variant="outline" size="sm" onClick={() => setFilters(emptyLibraryFilters)}>
                      {t("Clear filters")}
                    </Button>
                  )}
                </EmptyState>
              )}
            </div>
          ) : (
            <LibraryTable entries={view.shown} provider={filters.provider} />
          )}
        </section>
        {machineWide.length > 0 && (
          <SectionFrame
            title={t("Machine-wide findings")}
            description={t("Findings that span hosts: shared skill folders, Velorin's own links, scan errors")}
            actions={<StateLegend kind="state" />}
          >
            <MachineWideChips findings={machineWide} />
          </SectionFrame>
        )}
      </div>
    </PageFrame>
  );
}

// The estimated height in pixels of a chip's row (28 and the gap of 6);
// drawn rows are measured.
const chipRowHeight = 34;

// A scan's errors can run to hundreds: only the chips near the view are
// drawn, each with its place in the list.
function MachineWideChips({ findings }: { findings: readonly Finding[] }) {
  const list = useVirtualRows<HTMLDivElement>(
    findings.length,
    () => chipRowHeight,
    (index) => findings[index].id,
  );
  return (
    <div
      ref={list.listRef}
      role="list"
      className="flex flex-col items-start rounded-lg border px-3"
      style={{ paddingTop: list.before + 12, paddingBottom: list.after + 6 }}
    >
      {list.indexes.map((index) => (
        <div
          key={findings[index].id}
          ref={list.measure}
          data-index={index}
          role="listitem"
          aria-setsize={findings.length}
          aria-posinset={index + 1}
          className="max-w-full pb-1.5"
        >
          <FindingChip finding={findings[index]} subject={findings[index].title} />
        </div>
      ))}
    </div>
  );
}

// The installation a row opens: the representative item, or the chosen
// host's own.
function itemFor(entry: LibraryEntry, host: "all" | Host) {
  if (host === "all") return entry.item;
  return (entry.installations.find((installation) => installation.host === host) ?? entry.installations[0]).item;
}

function LibraryTable({ entries, provider }: { entries: readonly LibraryEntry[]; provider: "all" | Host }) {
  const t = useT();
  return (
    <table aria-rowcount={entries.length + 1} className="w-full table-fixed text-sm">
      <thead className="text-left text-xs text-muted-foreground">
        <tr aria-rowindex={1} className="border-b">
          <th className="px-2 py-1.5 font-medium">{t("Element")}</th>
          <th className="w-16 px-2 py-1.5 font-medium">{t("Type")}</th>
          <th className="w-32 px-2 py-1.5 font-medium">{t("Used by")}</th>
          <th className="w-36 px-2 py-1.5 font-medium">{t("Source")}</th>
        </tr>
      </thead>
      <LibraryRows entries={entries} provider={provider} />
    </table>
  );
}

// An entry's row, estimated; drawn rows are measured.
const rowHeight = 49;

// Only the rows near the view are drawn; each says its place in the table.
function LibraryRows({ entries, provider }: { entries: readonly LibraryEntry[]; provider: "all" | Host }) {
  const list = useVirtualRows<HTMLTableSectionElement>(
    entries.length,
    () => rowHeight,
    (index) => entries[index].key,
  );
  return (
    <tbody ref={list.listRef}>
      {list.before > 0 && <SpacerRow height={list.before} columns={4} />}
      {list.indexes.map((index) => (
        <LibraryRow key={entries[index].key} index={index} measure={list.measure} entry={entries[index]} provider={provider} />
      ))}
      {list.after > 0 && <SpacerRow height={list.after} columns={4} />}
    </tbody>
  );
}

function LibraryRow({
  index,
  measure,
  entry,
  provider,
}: {
  index: number;
  measure: (element: Element | null) => void;
  entry: LibraryEntry;
  provider: "all" | Host;
}) {
  const t = useT();
  const item = entry.item;
  const Icon = kindIcons[item.kind];
  const second = item.description ?? item.linkTarget ?? item.path;
  const source = ownerLabel(item);
  const open = () => showItem(itemFor(entry, provider).id);
  return (
    <tr
      ref={measure}
      data-index={index}
      aria-rowindex={index + 2}
      data-entry={entry.key}
      className="cursor-pointer border-b hover:bg-accent/50"
      onClick={(event) => {
        if (!(event.target as HTMLElement).closest("button")) open();
      }}
    >
      <td className="px-2 py-1.5">
        <button type="button" onClick={open} className="flex w-full min-w-0 flex-col text-left">
          <TooltipLabel text={item.name}>
            <span className="truncate font-medium">{item.name}</span>
          </TooltipLabel>
          <TooltipLabel text={second}>
            <span
              className={cn(
                "truncate text-xs text-muted-foreground",
                item.description === null && "font-mono",
              )}
            >
              {second}
            </span>
          </TooltipLabel>
        </button>
      </td>
      <td className="px-2 py-1.5">
        <TooltipLabel text={kindText(item.kind)}>
          <span role="img" aria-label={kindText(item.kind)} className="inline-flex text-muted-foreground">
            <Icon className="size-4" />
          </span>
        </TooltipLabel>
      </td>
      <td className="px-2 py-1.5">
        <div className="flex gap-0.5">
          {entry.hosts.map((host) => (
            <TooltipLabel key={host} text={hostLabels[host]}>
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label={t("Inspect {{name}} in {{host}}", { name: item.name, host: hostLabels[host] })}
                onClick={() => showItem(itemFor(entry, host).id)}
              >
                <BrandMark host={host} className="size-4" />
              </Button>
            </TooltipLabel>
          ))}
        </div>
      </td>
      <td className="px-2 py-1.5">
        <TooltipLabel text={source}>
          <span className="block truncate text-xs">{source}</span>
        </TooltipLabel>
      </td>
    </tr>
  );
}
