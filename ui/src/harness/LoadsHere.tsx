// What each agent loads in a project, what no agent loads, and each agent's
// own global layer beside it.
import { Eye } from "lucide-react";
import { useState } from "react";
import { countByKind, countByOwner } from "../api/classify";
import { groupKind, hostLabels, kindGroupText, kindOrder } from "../api/labels";
import type { Host, Item, Project, Snapshot } from "../api/records";
import { useT } from "../i18n/i18n";
import { showDetail } from "../stores/nav";
import { Button } from "../widgets/Button";
import { ItemChip } from "../widgets/chips";
import { categoryIcons, kindIcons } from "../widgets/icons";
import { EmptyState } from "../widgets/PageFrame";
import { SegmentedControl, type SegmentOption } from "../widgets/SegmentedControl";
import { OwnerBar } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { brandIcons } from "./brandIcons";
import { SheetSection } from "./SideSheet";

type Choice = Host | "none";

export function LoadsHere({ project, snapshot }: { project: Project; snapshot: Snapshot }) {
  const t = useT();
  const hosts = snapshot.hosts;
  const [choice, setChoice] = useState<Choice>(hosts[0]?.host ?? "none");
  const unloaded = project.items.filter((item) => item.visibleTo.length === 0);
  const options: SegmentOption<Choice>[] = hosts.map((record) => ({
    value: record.host,
    label: hostLabels[record.host],
    icon: brandIcons[record.host],
    count: project.items.filter((item) => item.visibleTo.includes(record.host)).length,
  }));
  if (unloaded.length > 0) {
    options.push({ value: "none", label: t("Not loaded"), icon: categoryIcons.blindSpot, count: unloaded.length });
  }
  const items = choice === "none" ? unloaded : project.items.filter((item) => item.visibleTo.includes(choice));
  const host = choice === "none" ? null : (hosts.find((record) => record.host === choice) ?? null);

  return (
    <>
      {options.length > 0 && <SegmentedControl ariaLabel={t("Host")} value={choice} onChange={setChoice} options={options} />}
      <SheetSection label={t("Loads here")}>
        {items.length > 0 ? (
          <ItemsByKind items={items} />
        ) : host ? (
          <EmptyState
            title={t("{{host}} loads nothing from this project", { host: hostLabels[host.host] })}
            description={t("Only its global layer applies here.")}
          />
        ) : (
          <EmptyState title={t("No project harness")} />
        )}
      </SheetSection>
      {host && (
        <SheetSection
          label={t("{{host}} global layer", { host: hostLabels[host.host] })}
          count={host.items.length}
          actions={
            <TooltipLabel text={t("{{host}} inventory", { host: hostLabels[host.host] })}>
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label={t("Open {{host}} inventory", { host: hostLabels[host.host] })}
                onClick={() => showDetail({ kind: "host", host: host.host })}
              >
                <Eye />
              </Button>
            </TooltipLabel>
          }
        >
          <OwnerBar counts={countByOwner(host.items)} />
          <KindGrid items={host.items} />
        </SheetSection>
      )}
    </>
  );
}

function KindGrid({ items }: { items: readonly Item[] }) {
  useT();
  const counts = countByKind(items);
  return (
    <div className="@container">
      <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm @md:grid-cols-3">
        {kindOrder
          .filter((kind) => (counts[kind] ?? 0) > 0)
          .map((kind) => (
            <div key={kind} className="flex items-center justify-between gap-2">
              <dt className="text-muted-foreground">{kindGroupText(kind)}</dt>
              <dd className="font-mono">{counts[kind]}</dd>
            </div>
          ))}
      </dl>
    </div>
  );
}

export function ItemsByKind({ items }: { items: readonly Item[] }) {
  useT();
  return (
    <div className="flex flex-col gap-3">
      {kindOrder.map((kind) => {
        const group = items
          .filter((item) => groupKind(item.kind) === kind)
          .sort((a, b) => a.name.localeCompare(b.name));
        if (group.length === 0) return null;
        const Icon = kindIcons[kind];
        return (
          <div key={kind} className="flex flex-col gap-1.5">
            <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
              <Icon className="size-3.5" />
              {kindGroupText(kind)}
              <span className="font-mono">{group.length}</span>
            </div>
            <div className="flex flex-wrap gap-1.5">
              {group.map((item) => (
                <ItemChip key={item.id} item={item} icon={false} />
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}
