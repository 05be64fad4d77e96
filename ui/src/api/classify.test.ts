import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n/i18n";
import { finding, foreignTool, host, item, project, snapshot } from "../test-support/records";
import {
  compareFindings,
  countByKind,
  countByOwner,
  countByReviewRank,
  findingSubject,
  foreignFileKinds,
  hostFindings,
  reviewRank,
  scopeLabel,
  snapshotIndex,
  worstReviewRank,
} from "./classify";
import type { Finding } from "./records";

afterEach(() => setLanguage("en"));

const byId = (findings: Finding[]) => new Map(findings.map((f) => [f.id, f]));

describe("reviewRank", () => {
  it.each([
    ["validated", "error", "validated"],
    ["validated", "info", "validated"],
    ["changed", "error", "error"],
    ["unreviewed", "error", "error"],
    ["changed", "warning", "changed"],
    ["unreviewed", "info", "unreviewed"],
  ] as const)("a %s finding of severity %s ranks %s", (review, severity, expected) => {
    expect(reviewRank(finding("f", { review, severity }))).toBe(expected);
  });

  it("gives the worst rank of a list, none for an empty one, and counts every rank", () => {
    const list = [
      finding("a", { review: "validated", severity: "error" }),
      finding("b", { review: "changed" }),
      finding("c"),
    ];
    expect(worstReviewRank(list)).toBe("changed");
    expect(worstReviewRank([])).toBeNull();
    expect(countByReviewRank(list)).toEqual({ error: 0, changed: 1, unreviewed: 1, validated: 1 });
  });
});

describe("compareFindings", () => {
  it("orders by rank, then severity, then the English category label, then title", () => {
    const findings = [
      finding("validated error", { review: "validated", severity: "error" }),
      finding("info", { severity: "info" }),
      finding("b-title", { category: "brokenLink", title: "b" }),
      finding("drift", { category: "velorinDrift" }),
      finding("a-title", { category: "brokenLink", title: "a" }),
      finding("changed", { review: "changed", severity: "info" }),
      finding("error", { severity: "error" }),
    ];
    const order = () => [...findings].sort(compareFindings).map((f) => f.id);
    const expected = ["error", "changed", "a-title", "b-title", "drift", "info", "validated error"];
    expect(order()).toEqual(expected);
    // In Spanish "Velorin drift" reads "Desviación…" and "Broken link"
    // "Enlace roto"; the order still follows the English labels.
    setLanguage("es");
    expect(order()).toEqual(expected);
  });
});

describe("counts of items", () => {
  it("folds instruction sections into instructions and counts every owner", () => {
    const items = [
      item("a", { kind: "instructions", owner: "project" }),
      item("b", { kind: "instructionBlock", owner: "project" }),
      item("c", { kind: "mcp", owner: "thirdParty" }),
    ];
    expect(countByKind(items)).toEqual({ instructions: 2, mcp: 1 });
    expect(countByOwner(items)).toEqual({ velorin: 0, project: 2, thirdParty: 1, unknown: 0 });
  });
});

describe("snapshotIndex", () => {
  it("keeps the host's copy of an item id that a project repeats", () => {
    const hostItem = item("shared", { name: "host copy", findingIds: ["f1"] });
    const projectItem = item("shared", { name: "project copy", findingIds: ["f1", "f2"] });
    const snap = snapshot({
      hosts: [host("claude", { items: [hostItem] })],
      projects: [project("p", { items: [projectItem] })],
    });
    const index = snapshotIndex(snap);
    expect(index.itemsById.get("shared")).toBe(hostItem);
    expect(index.itemsByFinding.get("f1")).toEqual([hostItem]);
    expect(index.itemsByFinding.has("f2")).toBe(false);
  });

  it("is built once per Snapshot object, and anew for a new one", () => {
    const snap = snapshot({ projects: [project("p")] });
    expect(snapshotIndex(snap)).toBe(snapshotIndex(snap));
    const copy = { ...snap, projects: [project("p", { name: "renamed" })] };
    expect(snapshotIndex(copy).projectsById.get("p")?.name).toBe("renamed");
  });
});

describe("findingSubject", () => {
  const f = finding("f1");
  it.each([
    ["no item", [], null],
    ["one item", [item("only", { findingIds: ["f1"] })], "only"],
    [
      "items of different owners: the first one's owner and kind",
      [
        item("a", { kind: "hook", owner: "thirdParty", ownerLabel: "Acme", findingIds: ["f1"] }),
        item("b", { kind: "skill", owner: "velorin", findingIds: ["f1"] }),
      ],
      "Acme hooks",
    ],
    [
      "two MCP servers of a project",
      [
        item("a", { kind: "mcp", owner: "project", findingIds: ["f1"] }),
        item("b", { kind: "mcp", owner: "unknown", findingIds: ["f1"] }),
      ],
      "Project mcp",
    ],
  ])("with %s", (_label, items, expected) => {
    expect(findingSubject(f, snapshot({ hosts: [host("codex", { items })] }))).toBe(expected);
  });

  it("is written in the Spanish order in Spanish", () => {
    setLanguage("es");
    const items = [
      item("a", { kind: "instructionBlock", owner: "project", findingIds: ["f1"] }),
      item("b", { findingIds: ["f1"] }),
    ];
    expect(findingSubject(f, snapshot({ hosts: [host("codex", { items })] }))).toBe("instrucciones (Proyecto)");
  });
});

describe("scopeLabel", () => {
  const snap = snapshot({ projects: [project("p1", { name: "webapp" })], foreignTools: [foreignTool("t1", { name: "Cursor" })] });
  it.each([
    [{ kind: "global", host: "codex" }, "Codex"],
    [{ kind: "global", host: null }, "All hosts"],
    [{ kind: "project", projectId: "p1" }, "webapp"],
    [{ kind: "project", projectId: "gone" }, "Project"],
    [{ kind: "foreign", toolId: "t1" }, "Cursor"],
    [{ kind: "foreign", toolId: "gone" }, "Tool"],
  ] as const)("of %j is %j", (scope, expected) => {
    expect(scopeLabel(finding("f", { scope }), snap)).toBe(expected);
  });
});

describe("hostFindings", () => {
  it("lists the items' findings in item order, then the host's global ones, each once", () => {
    const findings = [
      finding("global-claude", { scope: { kind: "global", host: "claude" } }),
      finding("global-codex", { scope: { kind: "global", host: "codex" } }),
      finding("global-all", { scope: { kind: "global", host: null } }),
      finding("second"),
      finding("first"),
    ];
    const claude = host("claude", {
      items: [
        item("a", { findingIds: ["first", "missing"] }),
        item("b", { findingIds: ["second", "first", "global-claude"] }),
      ],
    });
    const snap = snapshot({ hosts: [claude], findings });
    expect(hostFindings(claude, snap, byId(findings)).map((f) => f.id)).toEqual(["first", "second", "global-claude"]);
  });
});

describe("foreignFileKinds", () => {
  it("applies its rules in order to the last component of each path", () => {
    const tool = foreignTool("t", {
      harnessFiles: [
        "/p/.mcp.json",
        "/p/hooks.json",
        "C:\\p\\HOOKS",
        "/p/hooks-mcp.json",
        "/p/hooks.mcp.yaml",
        "/p/skills",
        "/p/agents",
        "/p/CLAUDE.md",
        "/p/settings.json",
        "/p/hooksy.json",
      ],
    });
    expect(foreignFileKinds(tool)).toEqual({ mcp: 3, hook: 2, skill: 1, subagent: 1, instructions: 1, setting: 2 });
  });
});
