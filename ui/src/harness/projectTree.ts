// The Projects page's rows: nested projects and worktrees under the project
// that holds them.
import type { Project } from "../api/records";

export interface ProjectRowEntry {
  project: Project;
  depth: number;
}

export function projectTree(projects: readonly Project[]): ProjectRowEntry[] {
  const ids = new Set(projects.map((project) => project.id));
  const children = new Map<string | null, Project[]>();
  for (const project of projects) {
    // A parent that is not listed makes a root.
    const parent = project.parentId !== null && ids.has(project.parentId) ? project.parentId : null;
    const list = children.get(parent);
    if (list) list.push(project);
    else children.set(parent, [project]);
  }
  for (const list of children.values()) list.sort((a, b) => a.id.localeCompare(b.id));
  const rows: ProjectRowEntry[] = [];
  const seen = new Set<string>();
  const visit = (parent: string | null, depth: number) => {
    for (const project of children.get(parent) ?? []) {
      // A cycle of parents cannot loop: each project is listed once.
      if (seen.has(project.id)) continue;
      seen.add(project.id);
      rows.push({ project, depth });
      visit(project.id, depth + 1);
    }
  };
  visit(null, 0);
  return rows;
}

// A row stays when the project's name or branch holds the query; order and
// depth stay, so a child can be listed without its parent.
export function searchProjects(rows: readonly ProjectRowEntry[], query: string): ProjectRowEntry[] {
  const needle = query.trim().toLocaleLowerCase();
  if (needle === "") return [...rows];
  return rows.filter(
    ({ project }) =>
      project.name.toLocaleLowerCase().includes(needle) ||
      (project.git?.branch ?? "").toLocaleLowerCase().includes(needle),
  );
}
