// A project's version, branch and git counts as small badges.
import { ArrowDown, ArrowUp, GitBranch, PencilLine } from "lucide-react";
import type { Project, ProjectGit } from "../api/records";
import { formatRelative } from "../i18n/format";
import { markText, useT } from "../i18n/i18n";
import { TooltipLabel } from "../widgets/TooltipLabel";

const badge = "inline-flex h-5 max-w-40 items-center gap-1 rounded-md px-1.5 text-[11px]";

export function VersionBadge({ project }: { project: Project }) {
  if (!project.version) return null;
  const { value, source } = project.version;
  return (
    <TooltipLabel text={source}>
      <span className={`${badge} bg-muted font-mono`}>{/^\d/.test(value) ? `v${value}` : value}</span>
    </TooltipLabel>
  );
}

export function BranchBadge({ git }: { git: ProjectGit }) {
  const t = useT();
  const commit = git.lastCommit;
  const tooltip = commit ? `${commit.subject} · ${formatRelative(commit.date)}` : t("No commit");
  return (
    <TooltipLabel text={tooltip}>
      <span className={`${badge} bg-muted`}>
        <GitBranch className="size-3 shrink-0" />
        <span className="truncate">{git.branch ?? t("detached")}</span>
      </span>
    </TooltipLabel>
  );
}

const counts = [
  { key: "ahead", label: markText("Ahead"), icon: ArrowUp },
  { key: "behind", label: markText("Behind"), icon: ArrowDown },
  { key: "dirty", label: markText("Uncommitted"), icon: PencilLine },
] as const;

export function GitCountBadges({ git, labelled = false }: { git: ProjectGit; labelled?: boolean }) {
  const t = useT();
  return (
    <>
      {counts.map(({ key, label, icon: Icon }) => {
        const count = git[key];
        if (count <= 0) return null;
        return (
          <TooltipLabel key={key} text={t(label)}>
            <span aria-label={`${t(label)} ${count}`} className={`${badge} bg-warn/15 font-mono text-warn`}>
              <Icon className="size-3 shrink-0" />
              {count}
              {labelled && <span className="font-sans">{t(label).toLocaleLowerCase()}</span>}
            </span>
          </TooltipLabel>
        );
      })}
    </>
  );
}
