// An agent, and another agent's folder, in the details sheet.
import { Info } from "lucide-react";
import { CheckForUpdatesButton } from "../agents/CheckForUpdatesButton";
import { ToolFacts } from "../agents/ToolFacts";
import { ToolStatusBadge } from "../agents/ToolStatusBadge";
import { UpdateButton } from "../agents/UpdateDialog";
import { countByKind, countByOwner, foreignFileKinds, hostFindings, lookUpFindings, worstReviewRank } from "../api/classify";
import type { ForeignTool, HostRecord, Snapshot } from "../api/records";
import { formatRelative } from "../i18n/format";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { goTo, showDetail } from "../stores/nav";
import { Button } from "../widgets/Button";
import { initials } from "../widgets/initials";
import { HostMark } from "../widgets/marks";
import { OwnerBar, ReviewPill, StateLegend } from "../widgets/status";
import { FindingsSection, KindCounts, PathList } from "./sheetParts";
import { SheetBody, SheetFooter, SheetHeader, SheetSection } from "./SideSheet";

export function HostDetails({ host, snapshot }: { host: HostRecord; snapshot: Snapshot }) {
  const t = useT();
  const findingsById = useApp((s) => s.findings);
  const findings = hostFindings(host, snapshot, findingsById);
  const tool = host.tool;
  return (
    <>
      <SheetHeader
        media={<HostMark host={host.host} size="md" />}
        title={host.label}
        subtitle={tool.version ?? t("Not installed")}
        badges={<ToolStatusBadge host={host} />}
      />
      <SheetBody>
        {tool.updateAvailable && tool.latest && (
          <div role="status" className="flex gap-2 rounded-md border border-info/30 bg-info/10 p-3 text-sm">
            <Info className="mt-0.5 size-4 shrink-0 text-info" />
            <div>
              <div className="font-medium">{t("Update available")}</div>
              <div className="font-mono">{`${tool.version ?? "?"} → ${tool.latest}`}</div>
            </div>
          </div>
        )}
        <SheetSection label={t("Loaded globally")} count={host.items.length} actions={<StateLegend kind="owner" />}>
          <OwnerBar counts={countByOwner(host.items)} />
          <KindCounts counts={countByKind(host.items)} />
        </SheetSection>
        <FindingsSection findings={findings} snapshot={snapshot} subject="target" />
        <SheetSection label="CLI">
          <ToolFacts host={host.host} tool={tool} home={snapshot.device.home} />
        </SheetSection>
        {host.homes.length > 0 && (
          <SheetSection label={t("Config folders")} count={host.homes.length}>
            <PathList paths={host.homes} home={snapshot.device.home} preview={false} />
          </SheetSection>
        )}
      </SheetBody>
      <SheetFooter
        start={
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              showDetail(null);
              goTo("global");
            }}
          >
            {t("Harness")}
          </Button>
        }
        end={
          <>
            <CheckForUpdatesButton />
            <UpdateButton host={host} />
          </>
        }
      />
    </>
  );
}

export function ForeignToolDetails({ tool, snapshot }: { tool: ForeignTool; snapshot: Snapshot }) {
  const t = useT();
  const findingsById = useApp((s) => s.findings);
  const findings = lookUpFindings(tool.findingIds, findingsById);
  const rank = worstReviewRank(findings);
  const kinds = foreignFileKinds(tool);
  const home = snapshot.device.home;
  return (
    <>
      <SheetHeader
        media={<span className="text-sm font-semibold">{initials(tool.name)}</span>}
        title={tool.name}
        subtitle={
          tool.lastModified
            ? t("Other agent's folder · modified {{ago}}", { ago: formatRelative(tool.lastModified) })
            : t("Other agent's folder")
        }
        badges={rank && <ReviewPill rank={rank} />}
      />
      <SheetBody>
        {Object.keys(kinds).length > 0 && (
          <SheetSection label={t("Contents")}>
            <KindCounts counts={kinds} />
          </SheetSection>
        )}
        <FindingsSection findings={findings} snapshot={snapshot} subject="target" />
        <SheetSection label={t("Folder")}>
          <PathList paths={[tool.path]} home={home} preview={false} />
        </SheetSection>
        {tool.harnessFiles.length > 0 && (
          <SheetSection label={t("Harness inside")} count={tool.harnessFiles.length}>
            <PathList paths={tool.harnessFiles} home={home} />
          </SheetSection>
        )}
      </SheetBody>
    </>
  );
}
