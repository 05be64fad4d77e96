import { describe, expect, it } from "vitest";
import { finding, foreignTool, project, snapshot } from "../test-support/records";
import { groupFindings, reviewSubject } from "./groupFindings";

describe("groupFindings", () => {
  it("puts Harness first, projects by name (equal names by first appearance, unknown as Project), Foreign last", () => {
    const findings = [
      finding("f1", { scope: { kind: "foreign", toolId: "t" } }),
      finding("z", { scope: { kind: "project", projectId: "pz" } }),
      finding("b2", { scope: { kind: "project", projectId: "b2" } }),
      finding("a", { scope: { kind: "project", projectId: "pa" } }),
      finding("b1", { scope: { kind: "project", projectId: "b1" } }),
      finding("g", { scope: { kind: "global", host: "codex" } }),
      finding("gone", { scope: { kind: "project", projectId: "missing" } }),
    ];
    const snap = snapshot({
      projects: [
        project("pz", { name: "zeta" }),
        project("pa", { name: "Alpha" }),
        project("b1", { name: "beta" }),
        project("b2", { name: "beta" }),
      ],
    });
    const groups = groupFindings(findings, snap);
    expect(groups.map((group) => [group.key, group.name])).toEqual([
      ["global", "Harness"],
      ["project:pa", "Alpha"],
      ["project:b2", "beta"],
      ["project:b1", "beta"],
      ["project:missing", "Project"],
      ["project:pz", "zeta"],
      ["foreign", "Foreign"],
    ]);
  });

  it("orders the rows of a group by review rank, severity, category label and title", () => {
    const findings = [
      finding("validated", { review: "validated", severity: "error" }),
      finding("info", { severity: "info" }),
      finding("changed", { review: "changed" }),
      finding("warning-b", { title: "b" }),
      finding("error", { severity: "error", review: "changed" }),
      finding("warning-a", { title: "a" }),
    ];
    expect(groupFindings(findings, snapshot())[0].findings.map((f) => f.id)).toEqual([
      "error",
      "changed",
      "warning-a",
      "warning-b",
      "info",
      "validated",
    ]);
  });
});

describe("reviewSubject", () => {
  it("names the foreign tool, All hosts, or nothing when no item lists the finding", () => {
    const snap = snapshot({ foreignTools: [foreignTool("t", { name: "Cursor" })] });
    expect(reviewSubject(finding("x", { scope: { kind: "foreign", toolId: "t" } }), snap)).toBe("Cursor");
    expect(reviewSubject(finding("x", { scope: { kind: "global", host: null } }), snap)).toBe("All hosts");
    expect(reviewSubject(finding("x", { scope: { kind: "global", host: "omp" } }), snap)).toBeNull();
  });
});
