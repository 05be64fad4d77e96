import { describe, expect, it } from "vitest";
import type { HostRecord, Item } from "../api/records";
import { host, item } from "../test-support/records";
import { groupLibrary } from "./groupLibrary";
import { viewLibrary, emptyLibraryFilters } from "./libraryFilters";
import { sourceGroups } from "./sourceGroups";

const hosts = (claude: Item[], codex: Item[] = [], omp: Item[] = []): HostRecord[] => [
  host("claude", { items: claude }),
  host("codex", { items: codex }),
  host("omp", { items: omp }),
];
const hook = (id: string, change: Partial<Item> = {}) =>
  item(id, { kind: "hook", name: "PreToolUse", path: "/h/.claude/settings.json", ...change });

describe("groupLibrary", () => {
  it("merges a skill two hosts link from one target, with both hosts and every finding id", () => {
    const target = "/h/velorin/skills/plan";
    const entries = groupLibrary(
      hosts(
        [item("c", { name: "plan", path: "/h/.claude/skills/plan", linkTarget: target, findingIds: ["f2"] })],
        [item("x", { name: "plan", path: "/h/.agents/skills/plan", linkTarget: target, findingIds: ["f1", "f2"] })],
      ),
      "linux",
    );
    expect(entries).toHaveLength(1);
    expect(entries[0].hosts).toEqual(["claude", "codex"]);
    expect(entries[0].installations.map((i) => i.item.id)).toEqual(["c", "x"]);
    expect(entries[0].item).toMatchObject({ id: "c", visibleTo: ["claude", "codex"], findingIds: ["f1", "f2"] });
  });

  it.each<[string, Item[], string, number]>([
    [
      "two hooks of one file with different tags stay apart",
      [hook("global|.claude/settings.json#hook:PreToolUse:0"), hook("global|.claude/settings.json#hook:PreToolUse:1")],
      "linux",
      2,
    ],
    [
      "hook ids without trailing digits carry no tag",
      [hook("global|.claude/settings.json#hook:PreToolUse:a"), hook("global|.claude/settings.json#hook:PreToolUse:b")],
      "linux",
      1,
    ],
    [
      "targets differing in case are two entries on Linux",
      [item("a", { name: "s", path: "/h/Skills/s" }), item("b", { name: "s", path: "/h/skills/s" })],
      "linux",
      2,
    ],
    [
      "targets differing in case and separators are one entry on Windows",
      [item("a", { name: "s", path: "C:\\h\\Skills\\s" }), item("b", { name: "s", path: "c:/h/skills/s" })],
      "Windows",
      1,
    ],
  ])("%s", (_, items, os, count) => {
    expect(groupLibrary(hosts(items), os)).toHaveLength(count);
  });

  it("orders by kind group, then name by character codes", () => {
    const entries = groupLibrary(
      hosts([
        item("alpha", { name: "alpha" }),
        item("Zeta", { name: "Zeta" }),
        item("block", { kind: "instructionBlock", name: "zz" }),
        item("hook", { kind: "hook", name: "aa" }),
      ]),
      "linux",
    );
    expect(entries.map((entry) => entry.item.id)).toEqual(["block", "Zeta", "alpha", "hook"]);
  });
});

describe("viewLibrary", () => {
  const entries = groupLibrary(
    hosts(
      [
        item("v", { name: "using-velorin", owner: "velorin" }),
        item("t", { name: "third", owner: "thirdParty", ownerLabel: "Acme" }),
        item("m", { kind: "mcp", name: "github", owner: "velorin", path: "/h/.claude.json" }),
      ],
      [item("cx", { kind: "subagent", name: "reviewer", owner: "unknown", path: "/h/.codex/agents/reviewer.toml" })],
    ),
    "linux",
  );

  it("counts each control at its own stage and keeps every type option", () => {
    const view = viewLibrary(entries, { ...emptyLibraryFilters, hideVelorin: true, provider: "claude" });
    expect(view.kept).toHaveLength(2);
    expect([view.hostCount("claude"), view.hostCount("codex"), view.hostCount("omp")]).toEqual([1, 1, 0]);
    expect(view.typeOptions).toEqual(["skill", "subagent", "mcp"]);
    expect(view.typeOptions.map(view.typeCount)).toEqual([1, 0, 0]);
    expect(view.shown.map((entry) => entry.item.id)).toEqual(["t"]);
  });

  it.each([
    ["codex", ["cx"]],
    ["ACME", ["t"]],
    ["mcp", ["m"]],
    ["reviewer.toml", ["cx"]],
    ["  Claude code ", ["v", "t", "m"]],
  ])("finds %j by name, source, kind, host or path", (query, ids) => {
    const shown = viewLibrary(entries, { ...emptyLibraryFilters, query }).shown.map((entry) => entry.item.id);
    expect(shown.sort()).toEqual([...ids].sort());
  });
});

describe("sourceGroups", () => {
  it("lists named sources in locale order, then the unattributed ones", () => {
    const entries = groupLibrary(
      hosts([
        item("u", { name: "u", owner: "unknown" }),
        item("z", { name: "z", owner: "thirdParty", ownerLabel: "zed" }),
        item("b", { name: "b", owner: "thirdParty", ownerLabel: "Beta" }),
        item("n", { name: "n", owner: "thirdParty", ownerLabel: null }),
      ]),
      "linux",
    );
    expect(sourceGroups(entries).map((group) => group.label)).toEqual(["Beta", "Third party", "zed", "Unknown"]);
  });
});
