// The left column: projects and their sessions.
import { ChevronRight, Plus, Trash2 } from "lucide-react";
import type { SessionView, Space } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { BrandMark } from "../widgets/marks";
import { EmptyState } from "../widgets/PageFrame";
import { Spinner } from "../widgets/Spinner";
import { ToneDot } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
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
  const showEmptyLines = state.loaded && state.statusError === null;
  return (
    <aside aria-label={t("Projects and their sessions")} className="flex w-[18rem] shrink-0 flex-col border-r">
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
        <div aria-label={t("Sessions by project")} role="list" className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
          {spaces.map((space) => {
            const open = !state.collapsed.has(space.id);
            const sessions = state.views.filter((view) => view.spaceId === space.id);
            const newSession = t("New session in {{name}}", { name: space.name });
            return (
              <div role="listitem" key={space.id} data-space={space.id} className="flex flex-col">
                <div className="group flex h-8 items-center gap-1 rounded-md pr-1 hover:bg-accent/60">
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
                        aria-label={
                          sessions.length === 1 ? t("1 session") : t("{{n}} sessions", { n: sessions.length })
                        }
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
                {open && (
                  <div className="flex flex-col gap-0.5 pb-1 pl-5">
                    {sessions.map((view) => (
                      <SessionRow
                        key={view.id}
                        view={view}
                        space={space}
                        state={state}
                        current={selected?.id === view.id}
                        onSelect={() => controller.select(view)}
                      />
                    ))}
                    {showEmptyLines && sessions.length === 0 && (
                      <p className="px-2 py-1 text-xs text-muted-foreground">{t("No sessions yet")}</p>
                    )}
                  </div>
                )}
              </div>
            );
          })}
          {!state.loaded && (
            <div aria-hidden="true" className="flex flex-col gap-2 px-6 pt-2">
              <div className="h-3 w-3/4 animate-pulse rounded bg-muted" />
              <div className="h-3 w-1/2 animate-pulse rounded bg-muted" />
            </div>
          )}
        </div>
      )}
    </aside>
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
