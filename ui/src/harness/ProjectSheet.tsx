// A project in a side sheet: its git state, its findings and what each
// agent loads there.
import { FolderOpen } from "lucide-react";
import { useRef } from "react";
import { compareFindings, findingSubject, lookUpFindings, snapshotIndex, worstReviewRank } from "../api/classify";
import { projectKindLabels } from "../api/labels";
import type { Finding, Project, Snapshot } from "../api/records";
import { revealPath } from "../api/reveal";
import { formatRelative, homeRelativePath } from "../i18n/format";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { openReview, showProject, useNav } from "../stores/nav";
import { Button } from "../widgets/Button";
import { FindingChip } from "../widgets/chips";
import { projectKindIcons } from "../widgets/icons";
import { ReviewPill } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { LoadsHere } from "./LoadsHere";
import { BranchBadge, GitCountBadges, VersionBadge } from "./projectBadges";
import { Facts, NotInLastScan, SheetBody, SheetFooter, SheetHeader, SheetSection, SideSheet } from "./SideSheet";

export function ProjectSheet() {
  const projectId = useNav((s) => s.projectId);
  // The last project stays drawn while the sheet closes.
  const last = useRef<string | null>(null);
  if (projectId !== null) last.current = projectId;
  const shown = projectId ?? last.current;
  return (
    <SideSheet open={projectId !== null} onClose={() => showProject(null)} width="40rem">
      {shown !== null && <ProjectContent key={shown} id={shown} />}
    </SideSheet>
  );
}

// The project's findings: those about it and those its findingIds name.
function projectFindings(project: Project, snapshot: Snapshot, byId: ReadonlyMap<string, Finding>): Finding[] {
  const ids = new Set(project.findingIds);
  for (const finding of snapshot.findings) {
    if (finding.scope.kind === "project" && finding.scope.projectId === project.id) ids.add(finding.id);
  }
  return lookUpFindings([...ids], byId).sort(compareFindings);
}

function ProjectContent({ id }: { id: string }) {
  const t = useT();
  const snapshot = useApp((s) => s.snapshot);
  const byId = useApp((s) => s.findings);
  const project = snapshot ? snapshotIndex(snapshot).projectsById.get(id) : undefined;
  if (!snapshot || !project) return <NotInLastScan subtitle={t("Moved or removed.")} />;

  const home = snapshot.device.home;
  const findings = projectFindings(project, snapshot, byId);
  const rank = worstReviewRank(findings);
  const parent = project.parentId === null ? undefined : snapshotIndex(snapshot).projectsById.get(project.parentId);
  const git = project.git;
  const commit = git?.lastCommit ?? null;
  const Icon = projectKindIcons[project.kind];
  return (
    <>
      <SheetHeader
        media={<Icon />}
        title={project.name}
        subtitle={t(projectKindLabels[project.kind])}
        badges={
          <>
            {rank && <ReviewPill rank={rank} />}
            <VersionBadge project={project} />
            {git && <BranchBadge git={git} />}
            {git && <GitCountBadges git={git} labelled />}
          </>
        }
      />
      <SheetBody>
        <Facts
          rows={[
            [t("Path"), <span className="font-mono text-xs">{homeRelativePath(project.path, home)}</span>],
            parent !== undefined && [
              t("Parent"),
              <button type="button" className="text-primary hover:underline" onClick={() => showProject(parent.id)}>
                {parent.name}
              </button>,
            ],
            commit !== null && [
              t("Last commit"),
              <>
                {commit.subject} <span className="text-muted-foreground">· {formatRelative(commit.date)}</span>
              </>,
            ],
            project.devices !== null && [t("Devices"), project.devices],
          ]}
        />
        {findings.length > 0 && (
          <SheetSection label={t("Findings")} count={findings.length}>
            <div className="flex flex-col items-start gap-1.5">
              {findings.map((finding) => (
                <FindingChip key={finding.id} finding={finding} subject={findingSubject(finding, snapshot)} />
              ))}
            </div>
          </SheetSection>
        )}
        <LoadsHere project={project} snapshot={snapshot} />
        {git && git.worktrees.length > 1 && (
          <SheetSection label={t("Worktrees")} count={git.worktrees.length}>
            <ul className="flex flex-col gap-1">
              {git.worktrees.map((path) => (
                <li key={path}>
                  <TooltipLabel text={path}>
                    <span className="block truncate font-mono text-xs select-text">{homeRelativePath(path, home)}</span>
                  </TooltipLabel>
                </li>
              ))}
            </ul>
          </SheetSection>
        )}
      </SheetBody>
      <SheetFooter
        end={
          <>
            {findings.length > 0 && (
              <Button variant="outline" size="sm" onClick={() => openReview({ projectId: project.id, state: "all" })}>
                {t("Open in Review")}
              </Button>
            )}
            <Button variant="outline" size="sm" onClick={() => void revealPath(project.path)}>
              <FolderOpen />
              {t("Reveal")}
            </Button>
          </>
        }
      />
    </>
  );
}
