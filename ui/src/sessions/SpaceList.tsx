// The left column: projects and their sessions.
import { ChevronRight, Plus, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import type { SessionView, Space } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { BrandMark } from "../widgets/marks";
import { EmptyState } from "../widgets/PageFrame";
import { Spinner } from "../widgets/Spinner";
import { ToneDot } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { runsOf, useVirtualRows } from "../widgets/virtualRows";
import type { SessionRuntime } from "./runtime";
import type { SessionsController, SessionsPageState } from "./sessionsController";
import { checkoutText, sessionTitle, stateLabels, stateTones } from "./sessionsModel";

export interface SpaceListProps {
  controller: SessionsController;
  state: SessionsPageState;
  spaces: readonly Space[];
  selected: SessionView | null;
  canCreate: boolean;
}

export function displayedState(view: SessionView, runtime: SessionRuntime | undefined, t: (key: string) => string) {
  return runtime?.connectionState === "connecting" ? t("Starting…") : t(stateLabels[view.state]);
}

export function SpaceList({ controller, state, spaces, selected, canCreate }: SpaceListProps) {
  const t = useT();
  return (
    <aside data-region="sessions" aria-label={t("Projects and their sessions")} className="flex w-[18rem] shrink-0 flex-col border-r">
      <div className="flex h-11 shrink-0 items-center justify-between px-3">
        <h2 className="text-sm font-semibold">{t("Projects")}</h2>
        <TooltipLabel text={t("Add project")}>
          <Button variant="ghost" size="icon-sm" aria-label={t("Add project")} onClick={() => controller.setAddProjectOpen(true)}>
            <Plus />
          </Button>
        </TooltipLabel>
      </div>
      {spaces.length === 0 ? (
        <EmptyState title={t("No projects yet")} description={t("Add a project folder with the + button.")} />
      ) : (
        <SpaceRows controller={controller} state={state} spaces={spaces} selected={selected} canCreate={canCreate} />
      )}
    </aside>
  );
}

// A project's header, one of its sessions, or the line saying it has none.
type SpaceRow =
  | { kind: "space"; key: string; space: Space; sessions: SessionView[]; position: number }
  | { kind: "session"; key: string; space: Space; view: SessionView; last: boolean }
  | { kind: "none"; key: string; space: Space };

function spaceRows(
  spaces: readonly Space[],
  views: readonly SessionView[],
  collapsed: ReadonlySet<string>,
  showEmptyLines: boolean,
): SpaceRow[] {
  const bySpace = new Map<string, SessionView[]>();
  for (const view of views) {
    const list = bySpace.get(view.spaceId);
    if (list) list.push(view);
    else bySpace.set(view.spaceId, [view]);
  }
  const rows: SpaceRow[] = [];
  spaces.forEach((space, position) => {
    const sessions = bySpace.get(space.id) ?? [];
    rows.push({ kind: "space", key: `space:${space.id}`, space, sessions, position });
    if (collapsed.has(space.id)) return;
    sessions.forEach((view, index) =>
      rows.push({ kind: "session", key: `session:${view.id}`, space, view, last: index === sessions.length - 1 }),
    );
    if (showEmptyLines && sessions.length === 0) rows.push({ kind: "none", key: `none:${space.id}`, space });
  });
  return rows;
}

// The estimated heights in pixels of a project's header, a session's row
// and the line saying there are none; drawn rows are measured.
const rowHeights: Record<SpaceRow["kind"], number> = { space: 32, session: 50, none: 28 };

// The projects and their sessions in their own scrolling column, of which
// only the rows near the view are drawn. A project's drawn rows stay one
// item of the list, with its place among the projects.
function SpaceRows({ controller, state, spaces, selected, canCreate }: SpaceListProps) {
  const t = useT();
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const showEmptyLines = state.loaded && state.statusError === null;
  const rows = useMemo(
    () => spaceRows(spaces, state.views, state.collapsed, showEmptyLines),
    [spaces, state.views, state.collapsed, showEmptyLines],
  );
  const list = useVirtualRows<HTMLDivElement>(
    rows.length,
    (index) => rowHeights[rows[index].kind],
    (index) => rows[index].key,
    scroller,
  );
  const segments = runsOf(list.indexes, (index) => rows[index].space).map(({ group, indexes }) => ({
    space: group,
    indexes,
  }));
  const header = (row: Extract<SpaceRow, { kind: "space" }>, index: number) => {
    const { space, sessions } = row;
    const open = !state.collapsed.has(space.id);
    const newSession = t("New session in {{name}}", { name: space.name });
    return (
      <div
        key={row.key}
        ref={list.measure}
        data-index={index}
        className="group flex h-8 items-center gap-1 rounded-md pr-1 hover:bg-accent/60"
      >
        <button
          type="button"
          aria-expanded={open}
          className="flex min-w-0 flex-1 items-center gap-1 px-1 text-left text-sm font-medium"
          onClick={() => controller.toggleSpace(space.id)}
        >
          <ChevronRight className={cn("size-4 shrink-0 transition-transform", open && "rotate-90")} />
          <TooltipLabel text={space.path}>
            <span className="truncate">{space.name}</span>
          </TooltipLabel>
          {state.loaded && (
            <span
              className="ml-1 shrink-0 text-xs text-muted-foreground"
              aria-label={sessions.length === 1 ? t("1 session") : t("{{n}} sessions", { n: sessions.length })}
            >
              {sessions.length}
            </span>
          )}
        </button>
        {showEmptyLines && sessions.length === 0 && (
          <TooltipLabel text={t("Unlink this project; its folder stays untouched")}>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label={t("Unlink {{name}}", { name: space.name })}
              // Its row goes with it: the keyboard goes to the project
              // standing there next, not to that one's Unlink.
              data-removes-row=""
              disabled={state.busyId !== null}
              onClick={() => void controller.unlinkSpace(space)}
            >
              {state.busyId === space.id ? <Spinner className="size-3.5" /> : <Trash2 />}
            </Button>
          </TooltipLabel>
        )}
        <TooltipLabel text={canCreate ? newSession : t("Waiting for session status")}>
          <span>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label={newSession}
              disabled={!canCreate}
              onClick={() => controller.openNewSession(space)}
            >
              <Plus />
            </Button>
          </span>
        </TooltipLabel>
      </div>
    );
  };
  const drawRow = (index: number) => {
    const row = rows[index];
    if (row.kind === "space") return header(row, index);
    if (row.kind === "none") {
      return (
        <p key={row.key} ref={list.measure} data-index={index} className="pt-1 pr-2 pb-2 pl-7 text-xs text-muted-foreground">
          {t("No sessions yet")}
        </p>
      );
    }
    return (
      <div key={row.key} ref={list.measure} data-index={index} className={cn("pl-5", row.last ? "pb-1" : "pb-0.5")}>
        <SessionRow
          view={row.view}
          space={row.space}
          state={state}
          current={selected?.id === row.view.id}
          onSelect={() => controller.select(row.view)}
        />
      </div>
    );
  };
  return (
    <div ref={setScroller} className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
      <div
        ref={list.listRef}
        aria-label={t("Sessions by project")}
        role="list"
        style={{ paddingTop: list.before, paddingBottom: list.after }}
      >
        {segments.map(({ space, indexes }) => {
          const first = rows[indexes[0]];
          const position = first.kind === "space" ? first.position : spaces.indexOf(space);
          return (
            <div
              role="listitem"
              key={space.id}
              data-space={space.id}
              aria-setsize={spaces.length}
              aria-posinset={position + 1}
              className="flex flex-col"
            >
              {indexes.map(drawRow)}
            </div>
          );
        })}
      </div>
      {!state.loaded && (
        <div aria-hidden="true" className="flex flex-col gap-2 px-6 pt-2">
          <div className="h-3 w-3/4 animate-pulse rounded bg-muted" />
          <div className="h-3 w-1/2 animate-pulse rounded bg-muted" />
        </div>
      )}
    </div>
  );
}

function SessionRow({
  view,
  space,
  state,
  current,
  onSelect,
}: {
  view: SessionView;
  space: Space;
  state: SessionsPageState;
  current: boolean;
  onSelect(): void;
}) {
  const t = useT();
  const runtime = state.runtimes.find((candidate) => candidate.id === view.id);
  const title = sessionTitle(view);
  const checkout = checkoutText(view, space, state.worktrees[space.id]);
  return (
    <TooltipLabel text={<span className="whitespace-pre-line">{`${title}\n${checkout}\n${view.cwd}`}</span>} side="right">
      <button
        type="button"
        data-session={view.id}
        aria-current={current ? "true" : undefined}
        className={cn(
          "flex w-full min-w-0 flex-col gap-0.5 rounded-md px-2 py-1.5 text-left hover:bg-accent/60",
          current && "bg-accent",
        )}
        onClick={onSelect}
      >
        <span className="flex min-w-0 items-center gap-1.5 text-sm">
          <BrandMark host={view.agent} className="size-3.5" />
          <span className="truncate">{title}</span>
        </span>
        <span className="flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
          <ToneDot tone={stateTones[view.state]} className="size-1.5" />
          <span className="shrink-0">{displayedState(view, runtime, t)}</span>
          <span aria-hidden="true">·</span>
          <span className="truncate">{checkout}</span>
        </span>
      </button>
    </TooltipLabel>
  );
}
