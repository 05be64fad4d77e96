// The Sessions page's state and operations. The page is mounted once for
// the window's life, so this lives as long as the page: its sessions, its
// terminals and the quit confirmation keep running on every page. The core
// tells the page when the sessions change; the page asks for them then, and
// never on a clock.
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import type { Host, SessionView, Space } from "../api/records";
import { t } from "../i18n/i18n";
import { clearLaunch, navStore, type SessionLaunch } from "../stores/nav";
import { createStore, type Store } from "../stores/store";
import { ConnectionOwner } from "./connectionOwner";
import { followQuitQuestions } from "./quitQuestion";
import type { RuntimePatch, SessionRuntime } from "./runtime";
import { agentName, needsConfirmation, type SessionAction, type SessionActionKind, type WorktreeState } from "./sessionsModel";
import type { TerminalConnection } from "./terminalConnection";

export const WORKTREE_FRESH_MS = 2000;
export const WORKTREE_INTERVAL_MS = 30000;

export interface SessionsPageState {
  spaces: Space[];
  views: SessionView[];
  loaded: boolean;
  runtimes: SessionRuntime[];
  selectedId: string | null;
  collapsed: ReadonlySet<string>;
  worktrees: Readonly<Record<string, WorktreeState>>;
  addProjectOpen: boolean;
  newSessionSpaceId: string | null;
  pendingAction: SessionAction | null;
  busyId: string | null;
  spacesError: string | null;
  statusError: string | null;
  notice: string | null;
  eventError: string | null;
  quitOpen: boolean;
  // Whether closing the window instead would keep the sessions running.
  quitClosesToTray: boolean;
  quitBusy: boolean;
  quitError: string | null;
  // After an End or a Remove, the keyboard stays in the list: a terminal
  // shown in the session's stead (another project's agent) does not take
  // it, so the next Enter reaches no agent. Choosing a session, or starting
  // or resuming one, lets the terminals take it again.
  keyboardInList: boolean;
}

const initialState = (): SessionsPageState => ({
  spaces: [],
  views: [],
  loaded: false,
  runtimes: [],
  selectedId: null,
  collapsed: new Set(),
  worktrees: {},
  addProjectOpen: false,
  newSessionSpaceId: null,
  pendingAction: null,
  busyId: null,
  spacesError: null,
  statusError: null,
  notice: null,
  eventError: null,
  quitOpen: false,
  quitClosesToTray: false,
  quitBusy: false,
  quitError: null,
  keyboardInList: false,
});

export class SessionsController {
  readonly store: Store<SessionsPageState> = createStore(initialState());
  private readonly connections = new Map<string, TerminalConnection>();
  private readonly worktreeRequests = new Map<string, Promise<void>>();
  private readonly worktreeSettled = new Map<string, number>();
  private snapshotGeneration = 0;
  private refreshing = false;
  private refreshAgain = false;
  private stopped = false;

  constructor(private readonly now: () => number = () => Date.now()) {}

  get state(): SessionsPageState {
    return this.store.get();
  }

  private set(change: Partial<SessionsPageState>): void {
    this.store.set(change);
  }

  // --- life -----------------------------------------------------------------

  // Mount: spaces and sessions, the quit events, the core's word that the
  // sessions changed, window focus and launch requests. Returns what undoes
  // it.
  start(): () => void {
    this.stopped = false;
    void this.refreshSpaces();
    this.refresh();
    const unlisten: Array<() => void> = [];
    // This run's own flag: a subscription that settles after its run was
    // undone is undone at once, even when a later run has started meanwhile.
    let active = true;
    const subscribe = (subscription: Promise<() => void>) => {
      subscription.then(
        (off) => (active ? unlisten.push(off) : off()),
        (error: unknown) => this.set({ eventError: errorText(error) }),
      );
    };
    // The quit question, listened for by the window since its start: one
    // asked before this page was mounted is taken now.
    unlisten.push(
      followQuitQuestions((question) => {
        if (question.error === null) {
          this.set({ quitError: null, quitOpen: true, quitClosesToTray: question.closesToTray });
          this.refresh();
        } else {
          this.set({ quitError: question.error, quitBusy: false, quitOpen: true });
        }
      }),
    );
    // Projects and sessions changed: added or removed here or by another
    // process, a status, a start or an end, an error come or gone.
    subscribe(
      events.onSessionsChanged(() => {
        void this.refreshSpaces();
        this.refresh();
      }),
    );
    const onFocus = () => {
      void this.refreshSpaces();
      this.refresh();
    };
    window.addEventListener("focus", onFocus);
    const onNav = () => {
      const launch = navStore.get().launch;
      if (launch) void this.launch(launch);
    };
    const offNav = navStore.subscribe(onNav);
    onNav();
    return () => {
      active = false;
      this.stopped = true;
      window.removeEventListener("focus", onFocus);
      offNav();
      for (const off of unlisten) off();
    };
  }

  // --- refreshing -------------------------------------------------------------

  // The views of a fresh sessions_snapshot; an answer asked for before any
  // later refresh, create or remove changes nothing.
  async refreshSessions(): Promise<SessionView[]> {
    const generation = ++this.snapshotGeneration;
    try {
      const views = await api.sessionsSnapshot();
      if (generation === this.snapshotGeneration) this.set({ views, loaded: true, statusError: null });
      return views;
    } catch (error) {
      if (generation === this.snapshotGeneration) {
        this.set({
          statusError: errorText(error),
          views: this.state.views.map((view) => ({ ...view, state: "unknown" })),
        });
      }
      throw error;
    }
  }

  // Asks for the sessions now, one request at a time: asked again while
  // one is on its way, it asks once more after that answer, so the last
  // change is never missed.
  refresh(): void {
    if (this.stopped) return;
    if (this.refreshing) {
      this.refreshAgain = true;
      return;
    }
    this.refreshing = true;
    this.refreshSessions()
      .catch(() => {})
      .finally(() => {
        this.refreshing = false;
        if (this.refreshAgain) {
          this.refreshAgain = false;
          this.refresh();
        }
      });
  }

  async refreshSpaces(): Promise<void> {
    try {
      const spaces = await api.spacesList();
      this.set({ spaces, spacesError: null });
    } catch (error) {
      this.set({ spacesError: errorText(error) });
    }
  }

  refreshWorktrees(spaceId: string, force = false): Promise<void> {
    const running = this.worktreeRequests.get(spaceId);
    if (running) return running;
    const settled = this.worktreeSettled.get(spaceId);
    if (!force && settled !== undefined && this.now() - settled < WORKTREE_FRESH_MS) return Promise.resolve();
    const request = api
      .spacesWorktrees(spaceId)
      .then(
        (worktrees) => this.setWorktrees(spaceId, { worktrees, error: null }),
        (error: unknown) =>
          this.setWorktrees(spaceId, {
            worktrees: this.state.worktrees[spaceId]?.worktrees ?? [],
            error: errorText(error),
          }),
      )
      .finally(() => {
        this.worktreeRequests.delete(spaceId);
        this.worktreeSettled.set(spaceId, this.now());
      });
    this.worktreeRequests.set(spaceId, request);
    return request;
  }

  private setWorktrees(spaceId: string, state: WorktreeState): void {
    this.set({ worktrees: { ...this.state.worktrees, [spaceId]: state } });
  }

  // While the page is shown: every git space now, every 30 s and on focus.
  scheduleWorktrees(gitSpaceIds: readonly string[]): () => void {
    if (gitSpaceIds.length === 0) return () => {};
    const refreshAll = () => {
      for (const id of gitSpaceIds) void this.refreshWorktrees(id);
    };
    refreshAll();
    const timer = setInterval(refreshAll, WORKTREE_INTERVAL_MS);
    window.addEventListener("focus", refreshAll);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", refreshAll);
    };
  }

  // --- runtimes -----------------------------------------------------------------

  updateRuntime = (id: string, patch: RuntimePatch): void => {
    const runtimes = this.state.runtimes.map((runtime) =>
      runtime.id === id ? { ...runtime, ...(typeof patch === "function" ? patch(runtime) : patch) } : runtime,
    );
    this.set({ runtimes });
  };

  register = (id: string, connection: TerminalConnection | null): void => {
    if (connection) this.connections.set(id, connection);
    else this.connections.delete(id);
  };

  runtimeOf(id: string): SessionRuntime | undefined {
    return this.state.runtimes.find((runtime) => runtime.id === id);
  }

  openRuntime(view: SessionView): void {
    const existing = this.runtimeOf(view.id);
    const runtimes = existing
      ? this.state.runtimes.map((runtime) =>
          runtime.id === view.id
            ? { ...runtime, attempt: runtime.attempt + 1, connectionState: "connecting" as const, error: null }
            : runtime,
        )
      : [
          ...this.state.runtimes,
          {
            id: view.id,
            agent: view.agent,
            owner: new ConnectionOwner(),
            attempt: 0,
            connectionState: "connecting" as const,
            error: null,
          },
        ];
    this.set({ runtimes, selectedId: view.id, keyboardInList: false });
  }

  // --- the page's operations ------------------------------------------------------

  select(view: SessionView): void {
    const other = view.id !== this.state.selectedId;
    this.set({ selectedId: view.id, notice: null, ...(other ? { keyboardInList: false } : {}) });
    if (this.state.spaces.find((space) => space.id === view.spaceId)?.git) void this.refreshWorktrees(view.spaceId);
  }

  toggleSpace(spaceId: string): void {
    const collapsed = new Set(this.state.collapsed);
    if (!collapsed.delete(spaceId)) collapsed.add(spaceId);
    this.set({ collapsed });
  }

  private unfold(spaceId: string): void {
    if (!this.state.collapsed.has(spaceId)) return;
    const collapsed = new Set(this.state.collapsed);
    collapsed.delete(spaceId);
    this.set({ collapsed });
  }

  private putSpace(space: Space): void {
    const spaces = this.state.spaces.some((known) => known.id === space.id)
      ? this.state.spaces.map((known) => (known.id === space.id ? space : known))
      : [...this.state.spaces, space];
    this.set({ spaces });
  }

  // The add-project dialog's result.
  addedSpace(space: Space): void {
    this.putSpace(space);
    this.unfold(space.id);
    this.set({ spacesError: null });
  }

  openNewSession(space: Space): void {
    this.set({ newSessionSpaceId: space.id });
    if (space.git) void this.refreshWorktrees(space.id, true);
  }

  async createAndStartSession(spaceId: string, agent: Host, cwd: string, prompt: string | null): Promise<void> {
    const view = await api.sessionsCreate(spaceId, cwd, agent, prompt);
    this.snapshotGeneration++;
    const views = this.state.views.some((known) => known.id === view.id)
      ? this.state.views.map((known) => (known.id === view.id ? view : known))
      : [...this.state.views, view];
    this.set({ views });
    this.unfold(spaceId);
    this.openRuntime(view);
  }

  private async stopConnection(id: string): Promise<boolean> {
    const connection = this.connections.get(id);
    if (!connection) return false;
    await connection.stop();
    return true;
  }

  async startSession(view: SessionView): Promise<void> {
    this.set({ busyId: view.id, notice: null });
    try {
      await this.stopConnection(view.id);
      const fresh = (await this.refreshSessions()).find((candidate) => candidate.id === view.id);
      if (!fresh) {
        this.set({ notice: t("This session is no longer in Velorin.") });
      } else if (fresh.started && !fresh.canResume) {
        this.set({
          notice: t("No saved session. {{agent}} did not leave an available transcript to resume.", {
            agent: agentName(fresh.agent),
          }),
        });
      } else {
        this.openRuntime(fresh);
      }
    } catch (error) {
      this.set({ notice: errorText(error) });
    } finally {
      this.set({ busyId: null });
    }
  }

  // Asks for an End or a Remove: at once when nothing may be lost, else
  // through the question. Resolves with whether it was done at once.
  async requestSessionAction(view: SessionView, kind: SessionActionKind): Promise<boolean> {
    this.set({ busyId: view.id, notice: null });
    let fresh: SessionView | null = null;
    try {
      fresh = (await this.refreshSessions()).find((candidate) => candidate.id === view.id) ?? null;
    } catch {
      fresh = null;
    }
    this.set({ busyId: null });
    const action = { id: view.id, kind };
    if (needsConfirmation(kind, fresh, this.runtimeOf(view.id))) {
      this.set({ pendingAction: action });
      return false;
    }
    return this.performSessionAction(action);
  }

  // Resolves with whether the action was done.
  async performSessionAction(action: SessionAction): Promise<boolean> {
    const { id, kind } = action;
    this.set({ busyId: id, notice: null });
    try {
      const held = await this.stopConnection(id);
      if (kind === "remove") {
        await api.sessionsRemove(id);
        this.snapshotGeneration++;
        this.connections.delete(id);
        this.set({
          views: this.state.views.filter((view) => view.id !== id),
          runtimes: this.state.runtimes.filter((runtime) => runtime.id !== id),
          keyboardInList: true,
        });
      } else {
        this.set({ keyboardInList: true });
        const connectionId = this.state.views.find((view) => view.id === id)?.connectionId ?? null;
        if (!held && connectionId !== null) await api.sessionsStop(connectionId);
        await this.refreshSessions();
      }
      this.set({ pendingAction: null });
      return true;
    } catch (error) {
      this.set({ notice: errorText(error) });
      return false;
    } finally {
      this.set({ busyId: null });
    }
  }

  cancelAction(): void {
    this.set({ pendingAction: null });
  }

  async unlinkSpace(space: Space): Promise<void> {
    if (this.state.views.some((view) => view.spaceId === space.id)) return;
    this.set({ busyId: space.id, spacesError: null });
    try {
      await api.spacesRemove(space.id);
      this.set({ spaces: this.state.spaces.filter((known) => known.id !== space.id) });
    } catch (error) {
      this.set({ spacesError: t("Could not unlink {{name}}: {{error}}", { name: space.name, error: errorText(error) }) });
    } finally {
      this.set({ busyId: null });
    }
  }

  async answerQuit(confirm: boolean): Promise<void> {
    this.set({ quitBusy: true, quitError: null });
    try {
      await api.sessionsConfirmExit(confirm);
      this.set({ quitOpen: false });
    } catch (error) {
      this.set({ quitError: errorText(error) });
    } finally {
      this.set({ quitBusy: false });
    }
  }

  // A start asked for by the setup wizard.
  async launch({ agent, path, prompt }: SessionLaunch): Promise<void> {
    clearLaunch();
    try {
      const space = await api.spacesAdd(path);
      this.putSpace(space);
      await this.createAndStartSession(space.id, agent, space.path, prompt);
    } catch (error) {
      this.set({ notice: errorText(error) });
    }
  }

  setAddProjectOpen(open: boolean): void {
    this.set({ addProjectOpen: open });
  }

  closeNewSession(): void {
    this.set({ newSessionSpaceId: null });
  }
}
