import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QuotaSnapshot } from "../api/records";
import { quotaSnapshot } from "../test-support/quota";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A promise the test settles by hand.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const bridge = vi.hoisted(() => ({
  snapshotReply: null as null | ReturnType<typeof deferred<QuotaSnapshot>>,
  refreshReplies: [] as Array<ReturnType<typeof deferred<QuotaSnapshot>>>,
  subscription: null as null | ReturnType<typeof deferred<() => void>>,
  handler: null as null | ((snapshot: QuotaSnapshot) => void),
  unlisten: vi.fn(),
}));
const api = vi.hoisted(() => ({ quotaSnapshot: vi.fn(), quotaRefresh: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("../api/events", () => ({
  events: {
    onQuotaUpdated: (handler: (snapshot: QuotaSnapshot) => void) => {
      bridge.handler = handler;
      return bridge.subscription!.promise;
    },
  },
}));

const quota = (refreshedAt: number | null, label = "a") =>
  quotaSnapshot(refreshedAt, { accounts: [{ provider: "codex", email: null, plan: label }] });
const planOf = (snapshot: QuotaSnapshot | null) => snapshot?.accounts[0].plan ?? null;

type Store = typeof import("./quotaStore");
let store: Store;
let root: Root | null = null;
let seen: ReturnType<Store["useQuota"]>;

// Mounts one subscriber of the store.
function mount() {
  function Reader() {
    seen = store.useQuota();
    return null;
  }
  root = createRoot(document.createElement("div"));
  act(() => root!.render(<Reader />));
}

function unmount() {
  act(() => root?.unmount());
  root = null;
}

const settle = () => act(async () => {});

beforeEach(async () => {
  vi.resetModules();
  vi.clearAllMocks();
  bridge.snapshotReply = deferred();
  bridge.refreshReplies = [];
  bridge.subscription = deferred();
  bridge.handler = null;
  api.quotaSnapshot.mockImplementation(() => bridge.snapshotReply!.promise);
  api.quotaRefresh.mockImplementation(() => {
    const reply = deferred<QuotaSnapshot>();
    bridge.refreshReplies.push(reply);
    return reply.promise;
  });
  store = await import("./quotaStore");
});

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

describe("the quota store", () => {
  it("holds a reset time no date can show as unknown", async () => {
    mount();
    bridge.subscription!.resolve(bridge.unlisten);
    await settle();
    const window = { provider: "codex" as const, id: "codex:primary", label: "5-hour", usedPercent: 10, durationMinutes: 300 };
    act(() =>
      bridge.handler!(
        quotaSnapshot(1, {
          windows: [
            { ...window, resetsAt: 9e12 },
            { ...window, id: "codex:secondary", resetsAt: 1_800_000_000 },
          ],
        }),
      ),
    );
    expect(seen.snapshot?.windows.map((w) => w.resetsAt)).toEqual([null, 1_800_000_000]);
  });

  it("drops the first snapshot's reply when an event brought a newer snapshot meanwhile", async () => {
    mount();
    bridge.subscription!.resolve(bridge.unlisten);
    await settle();
    act(() => bridge.handler!(quota(100, "event")));
    bridge.snapshotReply!.resolve(quota(50, "reply"));
    await settle();
    expect(planOf(seen.snapshot)).toBe("event");
  });

  it("adopts the first snapshot when no event came first, and a failure only under the same rule", async () => {
    mount();
    bridge.snapshotReply!.reject("the core is busy");
    await settle();
    expect(seen.error).toBe("the core is busy");
    act(() => bridge.handler!(quota(1, "event")));
    expect(seen.error).toBeNull();
    expect(planOf(seen.snapshot)).toBe("event");
  });

  it("runs one refresh at a time and drops its reply when an event won", async () => {
    mount();
    await settle();
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = store.refreshQuotas();
      second = store.refreshQuotas();
    });
    expect(api.quotaRefresh).toHaveBeenCalledTimes(1);
    expect(seen.refreshing).toBe(true);
    act(() => bridge.handler!(quota(2, "event")));
    bridge.refreshReplies[0].resolve(quota(2, "reply"));
    await act(() => Promise.all([first, second]));
    expect(planOf(seen.snapshot)).toBe("event");
    expect(seen.refreshing).toBe(false);

    await act(async () => {
      const third = store.refreshQuotas();
      bridge.refreshReplies[1].resolve(quota(3, "reply"));
      await third;
    });
    expect(planOf(seen.snapshot)).toBe("reply");

    await act(async () => {
      const failed = store.refreshQuotas();
      bridge.refreshReplies[2].reject("no network");
      await failed;
    });
    expect(seen.error).toBe("no network");
    expect(planOf(seen.snapshot)).toBe("reply");
    expect(seen.refreshing).toBe(false);
  });

  it("shows a failed subscription as the error and ends a subscription that arrives after the stop", async () => {
    mount();
    bridge.subscription!.reject("no bridge");
    await settle();
    expect(seen.liveError).toBe("Live updates unavailable: no bridge");
    expect(seen.error).toBe("Live updates unavailable: no bridge");
    unmount();

    bridge.subscription = deferred();
    mount();
    unmount();
    bridge.subscription!.resolve(bridge.unlisten);
    await settle();
    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
    // Events of a stopped store are dropped.
    bridge.handler!(quota(5, "late"));
    mount();
    await settle();
    expect(seen.snapshot).toBeNull();
  });

  it("turns stale more than 900 s after the last refresh, as its clock ticks every minute", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(1_000_000_000);
    mount();
    bridge.subscription!.resolve(bridge.unlisten);
    bridge.snapshotReply!.resolve(quota(1_000_000 - 841));
    await settle();
    expect(seen.now).toBe(1_000_000);
    expect(seen.stale).toBe(false);
    act(() => vi.advanceTimersByTime(60_000));
    expect(seen.stale).toBe(true);
    act(() => bridge.handler!(quota(null)));
    expect(seen.stale).toBe(true);
  });
});
