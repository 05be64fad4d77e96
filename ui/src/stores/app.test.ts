import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Snapshot, ToolResult } from "../api/records";
import { finding, host, snapshot, tool } from "../test-support/records";

const api = vi.hoisted(() => ({
  getSnapshot: vi.fn(),
  scan: vi.fn(),
  validate: vi.fn(),
  unvalidate: vi.fn(),
  remove: vi.fn(),
  checkUpdates: vi.fn(),
  updateTool: vi.fn(),
  installTool: vi.fn(),
  quotaRefresh: vi.fn(),
}));
const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));

// The event table as a stand-in: records the order of subscriptions and
// calls, and delivers payloads to the subscribed handlers.
const bus = vi.hoisted(() => ({
  handlers: new Map<string, (payload?: unknown) => void>(),
  calls: [] as string[],
  failing: null as string | null,
}));
function subscriber(name: string) {
  return (handler: (payload?: unknown) => void) => {
    bus.calls.push(`listen ${name}`);
    if (bus.failing === name) return Promise.reject(`cannot listen to ${name}`);
    bus.handlers.set(name, handler);
    return Promise.resolve(() => {});
  };
}
vi.mock("../api/events", () => ({
  events: Object.fromEntries(
    ["onScanStarted", "onScanFinished", "onScanFailed", "onUpdateFinished", "onInstallOutput", "onInstallFinished"].map(
      (name) => [name, subscriber(name)],
    ),
  ),
}));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast }));

const emit = (name: string, payload?: unknown) => bus.handlers.get(name)!(payload);

async function freshStore() {
  vi.resetModules();
  return import("./app");
}

beforeEach(() => {
  vi.clearAllMocks();
  bus.handlers.clear();
  bus.calls = [];
  bus.failing = null;
  api.getSnapshot.mockImplementation(() => {
    bus.calls.push("get_snapshot");
    return Promise.resolve(null);
  });
  api.quotaRefresh.mockResolvedValue({});
});

const withClaude = (change: Parameters<typeof host>[1] = {}) =>
  snapshot({ hosts: [host("claude", change), host("codex")], findings: [finding("f1")] });

describe("startAppStore", () => {
  it("subscribes to all six events before it asks for the Snapshot; null means not scanned yet", async () => {
    const store = await freshStore();
    await store.startAppStore();
    expect(bus.calls).toHaveLength(7);
    expect(bus.calls[6]).toBe("get_snapshot");
    expect(store.appStore.get()).toMatchObject({ snapshot: null, loaded: true, error: null });
  });

  it("reports a failed subscription as the error, without asking for the Snapshot", async () => {
    const store = await freshStore();
    bus.failing = "onInstallOutput";
    await store.startAppStore();
    expect(bus.calls).not.toContain("get_snapshot");
    expect(store.appStore.get()).toMatchObject({ loaded: true, error: "cannot listen to onInstallOutput" });
  });

  it("keeps the Snapshot on scan-failed and clears the error with the next scan-finished", async () => {
    const store = await freshStore();
    const first = withClaude();
    api.getSnapshot.mockResolvedValue(first);
    await store.startAppStore();
    expect(store.appStore.get().findings.get("f1")).toBe(first.findings[0]);

    emit("onScanStarted");
    expect(store.appStore.get().scanning).toBe(true);
    emit("onScanFailed", "the scan crashed: boom");
    expect(store.appStore.get()).toMatchObject({ snapshot: first, scanning: false, error: "the scan crashed: boom" });

    const second = snapshot({ findings: [finding("f2")] });
    emit("onScanFinished", second);
    expect(store.appStore.get()).toMatchObject({ snapshot: second, error: null, scanning: false });
    expect([...store.appStore.get().findings.keys()]).toEqual(["f2"]);
  });
});

describe("review actions", () => {
  it.each([
    [["f1"], "Validated"],
    [["f1", "f2"], "Validated 2 findings"],
  ])("validating %j says %j", async (ids, text) => {
    const store = await freshStore();
    api.validate.mockResolvedValue(withClaude());
    await expect(store.validateFindings(ids, "ok")).resolves.toBe(true);
    expect(api.validate).toHaveBeenCalledWith(ids, "ok");
    expect(toast.success).toHaveBeenCalledWith(text);
  });

  it.each([
    [["f1"], "Approval removed"],
    [["f1", "f2", "f3"], "Removed 3 approvals"],
  ])("unvalidating %j says %j", async (ids, text) => {
    const store = await freshStore();
    api.unvalidate.mockResolvedValue(withClaude());
    await expect(store.unvalidateFindings(ids)).resolves.toBe(true);
    expect(toast.success).toHaveBeenCalledWith(text);
  });

  it("shows a failed validation and keeps what it held", async () => {
    const store = await freshStore();
    api.validate.mockRejectedValue("validations.json is not valid");
    await expect(store.validateFindings(["f1"], null)).resolves.toBe(false);
    expect(toast.error).toHaveBeenCalledWith("Could not validate", { description: "validations.json is not valid" });
    expect(store.appStore.get().snapshot).toBeNull();
  });

  it("lets a failed removal reach its caller", async () => {
    const store = await freshStore();
    api.remove.mockRejectedValue("cannot move /x to the Trash: gone");
    await expect(store.applyRemoval({ kind: "trash", path: "/x" })).rejects.toBe("cannot move /x to the Trash: gone");
  });

  it("clears scanning after a failed scan and keeps the error", async () => {
    const store = await freshStore();
    api.scan.mockRejectedValue("validations.json is not valid");
    await store.runScan();
    expect(store.appStore.get()).toMatchObject({ scanning: false, error: "validations.json is not valid" });
  });

  // Refresh starts a scan and a tool check together; the check's patched
  // Snapshot comes as "scan-finished" while the scan still runs.
  it("keeps scanning through a tool check's Snapshot until the scan's own reply", async () => {
    const store = await freshStore();
    api.getSnapshot.mockResolvedValue(withClaude());
    await store.startAppStore();
    let endScan!: (reply: Snapshot) => void;
    api.scan.mockImplementation(() => new Promise((resolve) => (endScan = resolve)));
    const scan = store.runScan();
    emit("onScanStarted");
    emit("onScanFinished", withClaude({ version: "9.9.9" }));
    expect(store.appStore.get().scanning).toBe(true);

    // A second call beside the first keeps it on until both have replied.
    const firstEnd = endScan;
    const second = store.runScan();
    const newer = snapshot({ scannedAt: "2026-05-10T12:05:00Z" });
    emit("onScanFinished", newer);
    firstEnd(newer);
    await scan;
    expect(store.appStore.get().scanning).toBe(true);
    endScan(newer);
    await second;
    expect(store.appStore.get()).toMatchObject({ scanning: false, snapshot: newer });

    // A scan the core started on its own ends with its event.
    emit("onScanStarted");
    expect(store.appStore.get().scanning).toBe(true);
    emit("onScanFinished", snapshot({ scannedAt: "2026-05-10T12:06:00Z" }));
    expect(store.appStore.get().scanning).toBe(false);
  });

  // The core's own scan (its timer's) has no reply: only its event ends it.
  // A tool check sends the held Snapshot again meanwhile, its hosts patched.
  it.each([
    ["the same time and duration", { version: "9.9.9" }, true],
    ["a time of its own", { scannedAt: "2026-05-10T12:07:00Z" }, false],
    ["the same second but a duration of its own", { durationMs: 4321 }, false],
  ] as const)(
    "keeps a timer's scan busy through a Snapshot with %s only when it is the held one again",
    async (_, change, stillScanning) => {
      const store = await freshStore();
      const held = snapshot({ scannedAt: "2026-05-10T12:06:00Z", hosts: [host("claude"), host("codex")] });
      api.getSnapshot.mockResolvedValue(held);
      await store.startAppStore();
      emit("onScanStarted");
      const sent =
        "version" in change
          ? { ...held, hosts: [host("claude", { version: change.version }), host("codex")] }
          : { ...held, ...change };
      emit("onScanFinished", sent);
      expect(store.appStore.get()).toMatchObject({ scanning: stillScanning, snapshot: sent });
      if (!stillScanning) return;
      // The scan's own Snapshot ends it.
      emit("onScanFinished", snapshot({ scannedAt: "2026-05-10T12:08:00Z" }));
      expect(store.appStore.get().scanning).toBe(false);
    },
  );
});

describe("tool actions", () => {
  const result = (change: Partial<ToolResult> = {}): ToolResult => ({
    host: "claude",
    ok: true,
    message: "Claude Code 2.0.0 is installed.",
    logPath: null,
    tool: tool({ version: "2.0.0" }),
    ...change,
  });

  async function storeHolding(held: Snapshot) {
    const store = await freshStore();
    api.getSnapshot.mockResolvedValue(held);
    await store.startAppStore();
    store.appStore.set({ error: "an older scan failed" });
    return store;
  }

  it("patches only the result's host and keeps the error", async () => {
    const held = withClaude({ installed: false, homes: ["/home/me/.claude"] });
    const store = await storeHolding(held);
    store.applyToolResult(result());
    const now = store.appStore.get();
    expect(now.error).toBe("an older scan failed");
    expect(now.snapshot!.hosts[0]).toEqual({ ...held.hosts[0], version: "2.0.0", tool: result().tool });
    expect(now.snapshot!.hosts[1]).toBe(held.hosts[1]);
    expect(now.findings.get("f1")).toBe(held.findings[0]);
    // Applying the same result again changes nothing.
    store.applyToolResult(result());
    expect(store.appStore.get().snapshot!.hosts[0]).toEqual(now.snapshot!.hosts[0]);
  });

  it("changes nothing without a Snapshot", async () => {
    const store = await freshStore();
    const before = store.appStore.get();
    store.applyToolResult(result());
    expect(store.appStore.get()).toBe(before);
  });

  // The result comes as the event and as the reply, in either order.
  it.each([
    ["event then reply", ["event", "reply"]],
    ["reply then event", ["reply", "event"]],
  ])("leaves one state for an install's result, %s", async (_, order) => {
    const store = await storeHolding(withClaude({ tool: tool({ executable: null, version: null }) }));
    let reply!: (result: ToolResult) => void;
    api.installTool.mockReturnValue(new Promise((resolve) => (reply = resolve)));
    const running = store.runToolInstall("claude");
    emit("onInstallOutput", { host: "claude", line: "installing" });
    for (const step of order) {
      if (step === "event") emit("onInstallFinished", result());
      else {
        reply(result());
        await running;
      }
    }
    await running;
    const now = store.appStore.get();
    expect(now.installs.claude).toEqual({ running: false, lines: ["installing"], result: result() });
    expect(now.snapshot!.hosts[0].tool).toEqual(result().tool);
    expect(now.snapshot!.hosts[0].version).toBe("2.0.0");
    expect(now.error).toBe("an older scan failed");
    expect(api.quotaRefresh).toHaveBeenCalledTimes(1);
    expect(toast.success).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["event then reply", ["event", "reply"]],
    ["reply then event", ["reply", "event"]],
  ])("leaves one state for an update's result, %s", async (_, order) => {
    const store = await storeHolding(withClaude());
    let reply!: (result: ToolResult) => void;
    api.updateTool.mockReturnValue(new Promise((resolve) => (reply = resolve)));
    const running = store.runToolUpdate("claude");
    const updated = result({ message: "Claude Code is now 2.0.0." });
    for (const step of order) {
      if (step === "event") emit("onUpdateFinished", updated);
      else {
        reply(updated);
        await running;
      }
    }
    expect(store.appStore.get().updates.claude).toEqual({ running: false, result: updated });
    expect(store.appStore.get().snapshot!.hosts[0].version).toBe("2.0.0");
    expect(toast.success).toHaveBeenCalledTimes(1);
  });

  // The event of a scan or a tool check comes before its reply, which
  // carries the same Snapshot: the page keeps the first copy.
  it.each([
    ["scan", () => api.scan, (store: Awaited<ReturnType<typeof freshStore>>) => store.runScan()],
    ["tool check", () => api.checkUpdates, (store: Awaited<ReturnType<typeof freshStore>>) => store.checkToolUpdates()],
  ])("keeps the event's Snapshot when the %s's reply carries the same scan", async (_, command, call) => {
    const store = await storeHolding(withClaude());
    const sent = snapshot({ scannedAt: "2026-05-10T12:05:00Z", findings: [finding("f2")] });
    const reply = structuredClone(sent);
    command().mockImplementation(() => {
      emit("onScanFinished", sent);
      return Promise.resolve(reply);
    });
    await call(store);
    expect(store.appStore.get().snapshot).toBe(sent);

    // A reply of a later scan than the event's is adopted.
    const later = snapshot({ scannedAt: "2026-05-10T12:06:00Z", findings: [finding("f3")] });
    command().mockImplementation(() => {
      emit("onScanFinished", sent);
      return Promise.resolve(later);
    });
    await call(store);
    expect(store.appStore.get().snapshot).toBe(later);
  });

  // A tool check's event patches the held Snapshot; a scan can end between
  // that event and the check's reply, which then carries the older scan.
  it("keeps a later scan's Snapshot over a tool check's reply of an earlier one", async () => {
    const store = await storeHolding(withClaude());
    const patched = withClaude({ version: "9.9.9" });
    const scanned = snapshot({ scannedAt: "2026-05-10T12:05:00Z", findings: [finding("f2")] });
    api.checkUpdates.mockImplementation(() => {
      emit("onScanFinished", patched);
      emit("onScanFinished", scanned);
      return Promise.resolve(structuredClone(patched));
    });
    await store.checkToolUpdates();
    expect(store.appStore.get().snapshot).toBe(scanned);
  });

  it("checks for updates without clearing the error, and always ends the check", async () => {
    const store = await storeHolding(withClaude());
    const fresh = withClaude({ version: "9.9.9" });
    api.checkUpdates.mockResolvedValue(fresh);
    await store.checkToolUpdates();
    expect(store.appStore.get()).toMatchObject({ snapshot: fresh, error: "an older scan failed", checkingUpdates: false });

    api.checkUpdates.mockRejectedValue("the registry cannot be reached");
    await store.checkToolUpdates();
    expect(store.appStore.get()).toMatchObject({ snapshot: fresh, error: "an older scan failed", checkingUpdates: false });
    expect(toast.error).toHaveBeenCalledWith("Could not check for updates", {
      description: "the registry cannot be reached",
    });
  });

  it("shows install lines only while the install runs, and refreshes the quotas once after a success", async () => {
    const store = await storeHolding(withClaude());
    emit("onInstallOutput", { host: "claude", line: "before any install" });
    expect(store.appStore.get().installs.claude).toBeUndefined();

    let reply!: (result: ToolResult) => void;
    api.installTool.mockReturnValue(new Promise((resolve) => (reply = resolve)));
    const running = store.runToolInstall("claude");
    emit("onInstallOutput", { host: "claude", line: "downloading" });
    emit("onInstallOutput", { host: "codex", line: "not this host" });
    emit("onInstallFinished", result());
    emit("onInstallOutput", { host: "claude", line: "after the result" });
    reply(result());
    await running;

    expect(store.appStore.get().installs.claude).toEqual({ running: false, lines: ["downloading"], result: result() });
    expect(store.appStore.get().installs.codex).toBeUndefined();
    expect(api.quotaRefresh).toHaveBeenCalledTimes(1);
    expect(toast.success).toHaveBeenCalledWith("Claude Code installed", { description: result().message });
  });

  it("starts no quota refresh after a failed install", async () => {
    const store = await storeHolding(withClaude());
    api.installTool.mockResolvedValue(result({ ok: false, message: "the installer exited with 1" }));
    await store.runToolInstall("claude");
    expect(api.quotaRefresh).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith("Claude Code install failed", { description: "the installer exited with 1" });
  });

  it("keeps the lines of a refused install and shows why", async () => {
    const store = await storeHolding(withClaude());
    let refuse!: (error: string) => void;
    api.installTool.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const running = store.runToolInstall("codex");
    emit("onInstallOutput", { host: "codex", line: "checking npm" });
    refuse("npm is not installed");
    await running;
    expect(store.appStore.get().installs.codex).toEqual({
      running: false,
      lines: ["checking npm"],
      error: "npm is not installed",
    });
    expect(toast.error).toHaveBeenCalledWith("Could not install Codex", { description: "npm is not installed" });
  });

  it("drops an earlier update result when a new update starts, and records a refusal", async () => {
    const store = await storeHolding(withClaude());
    api.updateTool.mockResolvedValue(result({ ok: false, message: "npm failed" }));
    await store.runToolUpdate("claude");
    expect(store.appStore.get().updates.claude).toMatchObject({ running: false, result: { ok: false } });
    expect(toast.error).toHaveBeenCalledWith("Claude Code update failed", { description: "npm failed" });

    let refuse!: (error: string) => void;
    api.updateTool.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const running = store.runToolUpdate("claude");
    expect(store.appStore.get().updates.claude).toEqual({ running: true });
    refuse("Claude Code has no update command");
    await running;
    expect(store.appStore.get().updates.claude).toEqual({ running: false, error: "Claude Code has no update command" });
  });
});
