// The Projects page: the projects under the project roots as a tree, with
// one column per facet of the project harness counting its findings.
import { useMemo, useState } from "react";
import { worstReviewRank } from "../api/classify";
import { projectFacets, projectKindLabels, type ProjectFacet } from "../api/labels";
import type { Finding, Project, Snapshot } from "../api/records";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { goTo, openReview, showFinding, showProject } from "../stores/nav";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { reviewTintHovers, reviewTints } from "../widgets/colours";
import { errorMarkIcon, facetIcons, projectKindIcons } from "../widgets/icons";
import { EmptyState, PageFrame } from "../widgets/PageFrame";
import { StateLegend } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { SpacerRow } from "../widgets/SpacerRow";
import { useVirtualRows } from "../widgets/virtualRows";
import { BranchBadge, GitCountBadges, VersionBadge } from "./projectBadges";
import { type ProjectRowEntry, projectTree, searchProjects } from "./projectTree";
import { SearchField } from "./SearchField";

export function ProjectsPage() {
  const snapshot = useApp((s) => s.snapshot);
  return snapshot ? <ProjectsContent snapshot={snapshot} /> : null;
}

// The findings about each project, by project id.
function findingsByProject(findings: readonly Finding[]): Map<string, Finding[]> {
  const byProject = new Map<string, Finding[]>();
  for (const finding of findings) {
    if (finding.scope.kind !== "project") continue;
    const list = byProject.get(finding.scope.projectId);
    if (list) list.push(finding);
    else byProject.set(finding.scope.projectId, [finding]);
  }
  return byProject;
}

function ProjectsContent({ snapshot }: { snapshot: Snapshot }) {
  const t = useT();
  const [query, setQuery] = useState("");
  const tree = useMemo(() => projectTree(snapshot.projects), [snapshot.projects]);
  const byProject = useMemo(() => findingsByProject(snapshot.findings), [snapshot.findings]);
  const rows = searchProjects(tree, query);
  const OnIcon = facetIcons.instructions;

  let empty = null;
  if (snapshot.projects.length === 0) {
    empty = (
      <EmptyState
        icon={<OnIcon />}
        title={t("No projects found")}
        description={t("Velorin looks three levels deep under the project roots in Settings.")}
      >
        <Button variant="outline" size="sm" onClick={() => goTo("settings")}>
          {t("Open Settings")}
        </Button>
      </EmptyState>
    );
  } else if (rows.length === 0) {
    empty = (
      <EmptyState
        title={t("No project matches “{{query}}”", { query: query.trim() })}
        description={t("Search looks at project names and branches.")}
      >
        <Button variant="outline" size="sm" onClick={() => setQuery("")}>
          {t("Clear search")}
        </Button>
      </EmptyState>
    );
  }

  return (
    <PageFrame title={t("Projects")}>
      <div className="@container flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-3">
          <SearchField
            value={query}
            onChange={setQuery}
            placeholder={t("Search projects or branches…")}
            label={t("Search projects")}
          />
          <span className="text-xs text-muted-foreground">
            <span className="font-mono">{rows.length}</span> {t("of")}{" "}
            <span className="font-mono">{snapshot.projects.length}</span> {t("projects")}
          </span>
          <div className="ml-auto">
            <StateLegend kind="state" />
          </div>
        </div>
        <table
          aria-label={t("Projects by facet")}
          aria-rowcount={(empty === null ? rows.length : 0) + 1}
          className="w-full table-fixed text-sm"
        >
          <thead>
            <tr aria-rowindex={1} className="border-b">
              <th scope="col" className="sticky top-0 z-10 min-w-52 bg-background px-2 py-1.5 text-left text-xs font-medium">
                {t("Project")}
              </th>
              {projectFacets.map((facet) => (
                <FacetHeader key={facet.key} facet={facet} />
              ))}
            </tr>
          </thead>
          {empty === null && <ProjectRows rows={rows} byProject={byProject} />}
        </table>
        {empty}
      </div>
    </PageFrame>
  );
}

// A project's row without and with its badges' line, estimated; drawn rows
// are measured.
const rowHeight = (project: Project) => (project.version || project.git ? 58 : 36);

// Only the rows near the view are drawn; each says its place in the table.
function ProjectRows({
  rows,
  byProject,
}: {
  rows: readonly ProjectRowEntry[];
  byProject: ReadonlyMap<string, Finding[]>;
}) {
  const list = useVirtualRows<HTMLTableSectionElement>(
    rows.length,
    (index) => rowHeight(rows[index].project),
    (index) => rows[index].project.id,
  );
  const columns = 1 + projectFacets.length;
  return (
    <tbody ref={list.listRef}>
      {list.before > 0 && <SpacerRow height={list.before} columns={columns} />}
      {list.indexes.map((index) => {
        const { project, depth } = rows[index];
        return (
          <ProjectRow
            key={project.id}
            index={index}
            measure={list.measure}
            project={project}
            depth={depth}
            findings={byProject.get(project.id) ?? []}
          />
        );
      })}
      {list.after > 0 && <SpacerRow height={list.after} columns={columns} />}
    </tbody>
  );
}

const facetLabel = (facet: ProjectFacet, t: (key: string) => string) =>
  facet.key === "mcp" ? facet.label : t(facet.label);

function FacetHeader({ facet }: { facet: ProjectFacet }) {
  const t = useT();
  const Icon = facetIcons[facet.key];
  const label = facetLabel(facet, t);
  return (
    <th scope="col" className="sticky top-0 z-10 w-10 bg-background px-0 py-1.5 text-xs font-medium @4xl:w-[4.25rem]">
      <TooltipLabel text={label} align="center">
        <span className="flex flex-col items-center gap-0.5">
          <Icon aria-hidden="true" className="size-4 text-muted-foreground" />
          <span className="sr-only truncate @4xl:not-sr-only @4xl:max-w-full">{label}</span>
        </span>
      </TooltipLabel>
    </th>
  );
}

function ProjectRow({
  index,
  measure,
  project,
  depth,
  findings,
}: {
  index: number;
  measure: (element: Element | null) => void;
  project: Project;
  depth: number;
  findings: readonly Finding[];
}) {
  const t = useT();
  const KindIcon = projectKindIcons[project.kind];
  const ErrorIcon = errorMarkIcon;
  const scanError = findings.find((finding) => finding.category === "scanError");
  const git = project.git;
  return (
    <tr
      ref={measure}
      data-index={index}
      aria-rowindex={index + 2}
      data-project={project.id}
      className="cursor-pointer border-b hover:bg-accent/50"
      onClick={(event) => {
        if (!(event.target as HTMLElement).closest("button")) showProject(project.id);
      }}
    >
      <th scope="row" className="py-1.5 pr-2 text-left font-normal" style={{ paddingLeft: 16 + 20 * depth }}>
        <div className="flex min-w-0 items-center gap-1.5">
          {depth > 0 && (
            <span aria-hidden="true" data-elbow="" className="-ml-4 w-3 shrink-0 text-muted-foreground">
              └
            </span>
          )}
          <button
            type="button"
            onClick={() => showProject(project.id)}
            title={project.name}
            className="truncate font-medium hover:underline"
          >
            {project.name}
          </button>
          {project.kind !== "repo" && (
            <TooltipLabel text={t(projectKindLabels[project.kind])}>
              <span role="img" aria-label={t(projectKindLabels[project.kind])} className="inline-flex text-muted-foreground">
                <KindIcon className="size-3.5" />
              </span>
            </TooltipLabel>
          )}
          {scanError && (
            <TooltipLabel text={t("Scan error")}>
              <button
                type="button"
                aria-label={t("Scan error")}
                onClick={() => showFinding(scanError.id)}
                className="inline-flex text-critical"
              >
                <ErrorIcon className="size-3.5" />
              </button>
            </TooltipLabel>
          )}
        </div>
        {(project.version || git) && (
          <div className="mt-0.5 flex flex-wrap items-center gap-1">
            <VersionBadge project={project} />
            {git && <BranchBadge git={git} />}
            {git && <GitCountBadges git={git} />}
          </div>
        )}
      </th>
      {projectFacets.map((facet) => (
        <td key={facet.key} className="px-0 py-1.5 text-center">
          <FacetCell
            project={project}
            facet={facet}
            findings={findings.filter((finding) => facet.categories.includes(finding.category))}
          />
        </td>
      ))}
    </tr>
  );
}

export function FacetCell({
  project,
  facet,
  findings,
}: {
  project: Project;
  facet: ProjectFacet;
  findings: readonly Finding[];
}) {
  const t = useT();
  const rank = worstReviewRank(findings);
  if (rank === null) {
    return <span aria-hidden="true" className="inline-block size-1 rounded-full bg-muted-foreground/40" />;
  }
  const label = facetLabel(facet, t);
  const count = findings.length;
  const tooltip =
    count === 1
      ? t("{{facet}}: 1 finding, reviewed ones included. Open in Review.", { facet: label })
      : t("{{facet}}: {{count}} findings, reviewed ones included. Open in Review.", { facet: label, count });
  const name =
    count === 1
      ? t("{{project}} · {{facet}}: 1 finding", { project: project.name, facet: label })
      : t("{{project}} · {{facet}}: {{count}} findings", { project: project.name, facet: label, count });
  return (
    <TooltipLabel text={tooltip} align="center">
      <button
        type="button"
        aria-label={name}
        data-rank={rank}
        onClick={() => openReview({ projectId: project.id, categories: [...facet.categories], state: "all" })}
        className={cn("inline-flex size-7 items-center justify-center rounded-md font-mono text-xs", reviewTints[rank], reviewTintHovers[rank])}
      >
        {count}
      </button>
    </TooltipLabel>
  );
}
