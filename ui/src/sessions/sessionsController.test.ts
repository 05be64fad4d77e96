import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = { cmd: string; args: unknown[]; resolve(value?: unknown): void; reject(error: unknown): void };
const core = vi.hoisted(() => ({ calls: [] as Call[] }));
function command(cmd: string) {
  return (...args: unknown[]) => new Promise((resolve, reject) => core.calls.push({ cmd, args, resolve, reject }));
}
vi.mock("../api/api", () => ({
  api: Object.fromEntries(
    [
      "sessionsSnapshot",
      "spacesList",
      "spacesWorktrees",
      "spacesAdd",
      "spacesRemove",
      "sessionsCreate",
      "sessionsStop",
      "sessionsRemove",
      "sessionsConfirmExit",
    ].map((name) => [name, command(name)]),
  ),
}));
// `live` counts the subscriptions not yet undone.
const bus = vi.hoisted(() => ({ handlers: new Map<string, (payload?: unknown) => void>(), live: 0 }));
vi.mock("../api/events", () => {
  const subscription = () => {
    bus.live++;
    return Promise.resolve(() => {
      bus.live--;
    });
  };
  return {
    events: {
      onSessionsExitRequested: (handler: (question: unknown) => void) => {
        bus.handlers.set("requested", handler);
        return subscription();
      },
      onSessionsExitError: (handler: (error: unknown) => void) => {
        bus.handlers.set("error", handler);
        return subscription();
      },
      onSessionsChanged: (handler: () => void) => {
        bus.handlers.set("changed", handler);
        return subscription();
      },
    },
  };
});

import { openSessionLaunch } from "../stores/nav";
import { listenForQuitQuestions } from "./quitQuestion";
import { SessionsController } from "./sessionsController";
import { space, view } from "./testRecords";

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};
const pending = (cmd: string) => core.calls.filter((call) => call.cmd === cmd);
const last = (cmd: string) => pending(cmd).at(-1)!;

let now = 0;
let controller: SessionsController;
beforeEach(() => {
  core.calls.length = 0;
  bus.live = 0;
  now = 100_000;
  controller = new SessionsController(() => now);
});
afterEach(() => vi.useRealTimers());

describe("SessionsController", () => {
  it("keeps a session created while an older snapshot was on its way", async () => {
    const refresh = controller.refreshSessions().catch(() => {});
    const created = controller.createAndStartSession("space-1", "claude", "/work/repo", null);
    last("sessionsCreate").resolve(view("session-5", "space-1"));
    await created;
    last("sessionsSnapshot").resolve([view("session-1", "space-1")]);
    await refresh;
    expect(controller.state.views.map((v) => v.id)).toEqual(["session-5"]);
    expect(controller.state.selectedId).toBe("session-5");
    expect(controller.state.runtimes.map((r) => [r.id, r.attempt, r.connectionState])).toEqual([
      ["session-5", 0, "connecting"],
    ]);
  });

  it("shows every state as unknown while the snapshot fails, and recovers", async () => {
    const first = controller.refreshSessions();
    last("sessionsSnapshot").resolve([view("session-1", "space-1", { state: "working" })]);
    await first;
    const second = controller.refreshSessions().catch(() => {});
    last("sessionsSnapshot").reject("Cannot read session statuses: gone");
    await second;
    expect(controller.state.statusError).toBe("Cannot read session statuses: gone");
    expect(controller.state.views.map((v) => [v.id, v.state])).toEqual([["session-1", "unknown"]]);
    expect(controller.state.loaded).toBe(true);
    const third = controller.refreshSessions();
    last("sessionsSnapshot").resolve([view("session-1", "space-1", { state: "idle" })]);
    await third;
    expect(controller.state.statusError).toBeNull();
  });

  it("skips a worktree refresh 1.5 s after the last answer, sends it when forced, joins one in flight", async () => {
    const first = controller.refreshWorktrees("space-1");
    last("spacesWorktrees").resolve([]);
    await first;
    now += 1500;
    await controller.refreshWorktrees("space-1");
    expect(pending("spacesWorktrees")).toHaveLength(1);

    const forced = controller.refreshWorktrees("space-1", true);
    const joined = controller.refreshWorktrees("space-1", true);
    expect(pending("spacesWorktrees")).toHaveLength(2);
    last("spacesWorktrees").reject("Cannot find Git. Install Git and ensure it is on PATH.");
    await Promise.all([forced, joined]);
    expect(controller.state.worktrees["space-1"]).toEqual({
      worktrees: [],
      error: "Cannot find Git. Install Git and ensure it is on PATH.",
    });
    now += 2500;
    void controller.refreshWorktrees("space-1");
    expect(pending("spacesWorktrees")).toHaveLength(3);
  });

  it("undoes every subscription of a start undone before they settled, even after a new start", async () => {
    // As a mount, its undoing and a second mount run one after the other.
    controller.start()();
    const stop = controller.start();
    await settle();
    expect(bus.live).toBe(1);
    stop();
    expect(bus.live).toBe(0);
  });

  it("lists the projects and sessions again when another process changed them", async () => {
    const stop = controller.start();
    await settle();
    last("spacesList").resolve([space("space-1", "a", "/w/a")]);
    last("sessionsSnapshot").resolve([]);
    await settle();
    expect(controller.state.spaces.map((s) => s.id)).toEqual(["space-1"]);

    bus.handlers.get("changed")!();
    expect(pending("spacesList")).toHaveLength(2);
    last("spacesList").resolve([space("space-1", "a", "/w/a"), space("space-2", "b", "/w/b")]);
    await settle();
    expect(controller.state.spaces.map((s) => s.id)).toEqual(["space-1", "space-2"]);
    // The sessions are asked for at once, not at the next poll.
    expect(pending("sessionsSnapshot")).toHaveLength(2);
    last("sessionsSnapshot").resolve([view("session-3", "space-2")]);
    await settle();
    expect(controller.state.views.map((v) => v.id)).toEqual(["session-3"]);
    stop();
  });

  it("asks for the sessions when told they changed, never on a clock, one request at a time", async () => {
    vi.useFakeTimers();
    const stop = controller.start();
    expect(pending("sessionsSnapshot")).toHaveLength(1);
    last("sessionsSnapshot").resolve([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pending("sessionsSnapshot")).toHaveLength(1);

    // Two changes told while the answer to the first is on its way: one
    // more request after that answer, which sees both.
    bus.handlers.get("changed")!();
    bus.handlers.get("changed")!();
    bus.handlers.get("changed")!();
    expect(pending("sessionsSnapshot")).toHaveLength(2);
    last("sessionsSnapshot").resolve([view("session-1", "space-1")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(pending("sessionsSnapshot")).toHaveLength(3);
    last("sessionsSnapshot").resolve([view("session-1", "space-1"), view("session-2", "space-1")]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pending("sessionsSnapshot")).toHaveLength(3);
    expect(controller.state.views.map((v) => v.id)).toEqual(["session-1", "session-2"]);
    stop();
  });

  it("opens the quit dialog on an exit request and asks for the sessions; reopens it with the exit error", async () => {
    vi.useFakeTimers();
    const stopListening = listenForQuitQuestions();
    const stop = controller.start();
    await settle();
    last("sessionsSnapshot").resolve([]);
    await settle();
    bus.handlers.get("requested")!({ closesToTray: true });
    expect(controller.state).toMatchObject({ quitOpen: true, quitClosesToTray: true });
    expect(pending("sessionsSnapshot")).toHaveLength(2);
    const answered = controller.answerQuit(true);
    expect(controller.state.quitBusy).toBe(true);
    last("sessionsConfirmExit").resolve(null);
    await answered;
    expect(controller.state.quitOpen).toBe(false);
    bus.handlers.get("error")!("Session terminal shutdown: busy");
    expect(controller.state).toMatchObject({ quitOpen: true, quitBusy: false, quitError: "Session terminal shutdown: busy" });
    stop();
    stopListening();
  });

  it("takes the quit question the window was asked before the page was mounted", async () => {
    // The page was loaded again while sessions ran, and shows Overview.
    const stopListening = listenForQuitQuestions();
    await settle();
    bus.handlers.get("requested")!({ closesToTray: false });
    const stop = controller.start();
    expect(controller.state.quitOpen).toBe(true);
    expect(controller.state.quitError).toBeNull();
    // Taken once: a second page's start finds none waiting.
    const other = new SessionsController(() => now);
    const stopOther = other.start();
    expect(other.state.quitOpen).toBe(false);
    stopOther();
    stop();
    stopListening();
    await settle();
    expect(bus.live).toBe(0);
  });

  it("ends an idle session at once and asks before ending a working one", async () => {
    const idle = view("session-1", "space-1", { state: "idle", started: true });
    const request = controller.requestSessionAction(idle, "end");
    last("sessionsSnapshot").resolve([idle]);
    await settle();
    expect(controller.state.pendingAction).toBeNull();
    // Ending refreshes; no sessions_stop without a connection.
    last("sessionsSnapshot").resolve([idle]);
    await request;
    expect(pending("sessionsStop")).toHaveLength(0);

    const working = { ...idle, state: "working" as const, connectionId: "3" };
    const ask = controller.requestSessionAction(working, "end");
    last("sessionsSnapshot").resolve([working]);
    await ask;
    expect(controller.state.pendingAction).toEqual({ id: "session-1", kind: "end" });
    const perform = controller.performSessionAction({ id: "session-1", kind: "end" });
    await settle();
    // The page holds no connection, so the core's is stopped by id.
    expect(last("sessionsStop").args).toEqual(["3"]);
    last("sessionsStop").resolve(null);
    await settle();
    last("sessionsSnapshot").resolve([{ ...working, state: "ended", connectionId: null }]);
    await perform;
    expect(controller.state.pendingAction).toBeNull();
    expect(controller.state.views[0].state).toBe("ended");
  });

  it("keeps the keyboard from the terminals after a Remove until a session is chosen or started", async () => {
    const first = view("session-1", "space-1", { state: "ended", started: true });
    const second = view("session-2", "space-1", { state: "working", started: true });
    controller.store.set({ views: [first, second], selectedId: "session-1" });
    const removal = controller.requestSessionAction(first, "remove");
    last("sessionsSnapshot").resolve([first, second]);
    await settle();
    last("sessionsRemove").resolve(null);
    await expect(removal).resolves.toBe(true);
    expect(controller.state.keyboardInList).toBe(true);
    // Choosing the session already shown changes nothing; another one, or
    // a start, lets its terminal take the keyboard.
    controller.store.set({ selectedId: "session-2" });
    controller.select(second);
    expect(controller.state.keyboardInList).toBe(true);
    controller.store.set({ selectedId: "session-1" });
    controller.select(second);
    expect(controller.state.keyboardInList).toBe(false);
    controller.store.set({ keyboardInList: true });
    controller.openRuntime(second);
    expect(controller.state.keyboardInList).toBe(false);
  });

  it("keeps the dialog open with the notice when removing fails", async () => {
    controller.store.set({ pendingAction: { id: "session-1", kind: "remove" } });
    const perform = controller.performSessionAction({ id: "session-1", kind: "remove" });
    await settle();
    last("sessionsRemove").reject("This session is already changing state");
    await perform;
    expect(controller.state.pendingAction).toEqual({ id: "session-1", kind: "remove" });
    expect(controller.state.notice).toBe("This session is already changing state");
    expect(controller.state.busyId).toBeNull();
  });

  it("says so when the session to start is gone, and starts nothing", async () => {
    const started = controller.startSession(view("session-1", "space-1"));
    await settle();
    last("sessionsSnapshot").resolve([]);
    await started;
    expect(controller.state.notice).toBe("This session is no longer in Velorin.");
    expect(controller.state.runtimes).toEqual([]);
  });

  it("raises the attempt of a runtime on retry", async () => {
    const session = view("session-1", "space-1");
    controller.openRuntime(session);
    controller.updateRuntime("session-1", { connectionState: "disconnected", error: "boom" });
    const started = controller.startSession(session);
    await settle();
    last("sessionsSnapshot").resolve([session]);
    await started;
    expect(controller.state.runtimes).toMatchObject([{ attempt: 1, connectionState: "connecting", error: null }]);
  });

  it("replaces an already linked space on launch and starts a session in it", async () => {
    vi.useFakeTimers();
    controller.store.set({ spaces: [space("space-1", "old", "/work/repo")] });
    const stop = controller.start();
    openSessionLaunch({ agent: "codex", path: "/work/repo/sub", prompt: "go" });
    await settle();
    last("spacesAdd").resolve(space("space-1", "repo", "/work/repo"));
    await settle();
    expect(last("sessionsCreate").args).toEqual(["space-1", "/work/repo", "codex", "go"]);
    expect(controller.state.spaces.map((s) => s.name)).toEqual(["repo"]);
    stop();
  });

  it("unlinks a space, or reports why not", async () => {
    const linked = space("space-1", "repo", "/work/repo");
    controller.store.set({ spaces: [linked] });
    const failing = controller.unlinkSpace(linked);
    last("spacesRemove").reject("Project no longer exists");
    await failing;
    expect(controller.state.spacesError).toBe("Could not unlink repo: Project no longer exists");
    const unlinking = controller.unlinkSpace(linked);
    last("spacesRemove").resolve(null);
    await unlinking;
    expect(controller.state.spaces).toEqual([]);
    expect(controller.state.spacesError).toBeNull();
  });
});
