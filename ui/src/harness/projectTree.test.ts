import { describe, expect, it } from "vitest";
import { project } from "../test-support/records";
import { projectTree, searchProjects } from "./projectTree";

const git = (branch: string | null) => ({
  branch,
  head: "abc",
  upstream: null,
  ahead: 0,
  behind: 0,
  dirty: 0,
  lastCommit: null,
  worktrees: [],
});

describe("projectTree", () => {
  const projects = [
    project("b", { name: "beta" }),
    project("a/wt", { name: "wt", kind: "worktree", parentId: "a", git: git("feat-x") }),
    project("orphan", { parentId: "gone" }),
    project("a", { name: "alpha", kind: "repo", git: git("main") }),
    project("a/n", { name: "nested", parentId: "a" }),
  ];

  it("puts children under their parent, depth first, and makes an unknown parent's child a root", () => {
    expect(projectTree(projects).map(({ project, depth }) => `${project.id}@${depth}`)).toEqual([
      "a@0",
      "a/n@1",
      "a/wt@1",
      "b@0",
      "orphan@0",
    ]);
  });

  it("finds a child by its branch without its parent, keeping its depth", () => {
    const rows = searchProjects(projectTree(projects), " FEAT ");
    expect(rows.map(({ project, depth }) => [project.id, depth])).toEqual([["a/wt", 1]]);
  });
});
