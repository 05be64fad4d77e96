import { describe, expect, it } from "vitest";
import type { Worktree } from "../api/records";
import { host, snapshot, tool } from "../test-support/records";
import type { SessionRuntime } from "./runtime";
import { ConnectionOwner } from "./connectionOwner";
import { space, view } from "./testRecords";
import {
  checkoutLabel,
  checkoutText,
  installedAgents,
  needsConfirmation,
  samePath,
  selectedSession,
  sortSpaces,
} from "./sessionsModel";

const worktree = (change: Partial<Worktree>): Worktree => ({
  path: "/work/repo",
  branch: "main",
  head: "0123456789abcdef",
  isMain: true,
  available: true,
  prunable: null,
  ...change,
});

describe("the sessions page's derived values", () => {
  it("orders spaces by name ignoring case and accents, equal names by path", () => {
    const spaces = [space("s1", "beta", "/a"), space("s2", "alpha", "/c"), space("s3", "Alpha", "/b"), space("s4", "Ábaco", "/d")];
    expect(sortSpaces(spaces, "en").map((s) => s.id)).toEqual(["s4", "s3", "s2", "s1"]);
  });

  it("selects the chosen session, else the first session of the first listed space that has one", () => {
    const spaces = [space("space-1", "a", "/a"), space("space-2", "b", "/b")];
    const views = [view("session-3", "space-9"), view("session-2", "space-2"), view("session-1", "space-2")];
    expect(selectedSession(views, spaces, null)?.id).toBe("session-2");
    expect(selectedSession(views, spaces, "session-1")?.id).toBe("session-1");
    expect(selectedSession(views, spaces, "gone")?.id).toBe("session-2");
    expect(selectedSession([view("session-3", "space-9")], spaces, null)).toBeNull();
  });

  it("knows the installed agents only with a Snapshot", () => {
    expect(installedAgents(null)).toBeNull();
    const scanned = snapshot({
      hosts: [host("codex"), host("claude", { tool: tool({ executable: null }) }), host("omp")],
    });
    expect(installedAgents(scanned)).toEqual(["codex", "omp"]);
  });

  it.each([
    ["/a/b", "/a/b/", true],
    ["/a/b", "\\a\\b\\", true],
    ["/a/b", "/a/B", false],
    ["/a/b", "/a/bc", false],
  ])("samePath(%j, %j) is %j", (a, b, same) => {
    expect(samePath(a, b)).toBe(same);
  });

  it.each([
    [undefined, "Checkout unavailable"],
    [worktree({ available: false }), "Checkout unavailable"],
    [worktree({ available: false, prunable: "gitdir file points to non-existent location" }), "Prunable worktree"],
    [worktree({}), "main"],
    [worktree({ branch: null }), "Detached HEAD 0123456"],
    [worktree({ branch: null, head: null }), "No commits"],
  ])("labels the checkout %#", (tree, label) => {
    expect(checkoutLabel(tree)).toBe(label);
  });

  it("gives a session's checkout text", () => {
    const session = view("session-1", "space-1", { cwd: "/work/repo/" });
    const git = space("space-1", "repo", "/work/repo");
    expect(checkoutText(session, space("space-1", "f", "/f", false), undefined)).toBe("Folder");
    expect(checkoutText(session, git, undefined)).toBe("Loading checkout…");
    expect(checkoutText(session, git, { worktrees: [worktree({})], error: null })).toBe("main");
    expect(checkoutText(session, git, { worktrees: [worktree({ path: "/other" })], error: null })).toBe(
      "Checkout unavailable",
    );
    expect(checkoutText(session, git, { worktrees: [], error: "no git" })).toBe("Git metadata unavailable");
    // A session whose space is not listed falls to the worktree rules.
    expect(checkoutText(session, undefined, undefined)).toBe("Loading checkout…");
  });

  const runtime = (connectionState: SessionRuntime["connectionState"]): SessionRuntime => ({
    id: "session-1",
    agent: "claude",
    owner: new ConnectionOwner(),
    attempt: 0,
    connectionState,
    error: null,
  });
  it.each([
    ["end", "idle", null, undefined, false],
    ["end", "ended", null, undefined, false],
    ["remove", "ended", null, undefined, false],
    ["remove", "idle", null, runtime("disconnected"), false],
    ["end", "unknown", null, undefined, true],
    ["end", "working", null, undefined, true],
    ["end", "waiting", null, undefined, true],
    ["remove", "running", null, undefined, true],
    ["remove", "idle", "4", undefined, true],
    ["remove", "ended", null, runtime("connected"), true],
    ["remove", "ended", null, runtime("connecting"), true],
    ["end", "idle", "4", runtime("connected"), false],
  ] as const)("%s of a %s session (connection %s) asks first: %#", (kind, state, connectionId, rt, asks) => {
    const fresh = view("session-1", "space-1", { state, connectionId });
    expect(needsConfirmation(kind, fresh, rt)).toBe(asks);
  });

  it("asks first without a fresh view", () => {
    expect(needsConfirmation("end", null, undefined)).toBe(true);
  });
});
