// The right column's head for the selected session: its title and state,
// where it runs, its actions and its notices.
import { Play, RotateCcw, Square, Trash2 } from "lucide-react";
import type { SessionView, Space } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { BrandMark } from "../widgets/marks";
import { ToneDot } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { PathTail } from "../widgets/PathTail";
import type { SessionRuntime } from "./runtime";
import type { SessionsController, SessionsPageState } from "./sessionsController";
import { agentName, checkoutText, type SessionActionKind, connectionActive, sessionTitle, stateLabels, stateTones, worktreeOf } from "./sessionsModel";

export interface SessionPaneProps {
  controller: SessionsController;
  state: SessionsPageState;
  view: SessionView;
  space: Space | undefined;
  runtime: SessionRuntime | undefined;
  // Asks for ending or removing the session.
  onAction(view: SessionView, kind: SessionActionKind): void;
}

// The Start, Retry or Resume button's look for a session.
export function startLabels(view: SessionView, space: Space | undefined, runtime: SessionRuntime | undefined, t: (key: string, values?: Record<string, string>) => string) {
  const agent = agentName(view.agent);
  if (view.canResume) return { label: t("Resume"), tooltip: t("Resume the saved {{agent}} session", { agent }), resume: true };
  if (runtime) return { label: t("Retry"), tooltip: t("Retry starting {{agent}}", { agent }), resume: true };
  return {
    label: t("Start"),
    tooltip:
      space && !space.git
        ? t("Start {{agent}} in this folder", { agent })
        : t("Start {{agent}} in this checkout", { agent }),
    resume: false,
  };
}

export function SessionPane({ controller, state, view, space, runtime, onAction }: SessionPaneProps) {
  const t = useT();
  const busy = state.busyId !== null;
  const agent = agentName(view.agent);
  const active = connectionActive(runtime, view);
  const worktreeState = space?.git !== false ? state.worktrees[view.spaceId] : undefined;
  const worktree = worktreeState ? worktreeOf(view, worktreeState) : undefined;
  const checkout = checkoutText(view, space, worktreeState);
  const stateText =
    state.busyId === view.id
      ? t("Updating…")
      : runtime?.connectionState === "connecting"
        ? t("Starting…")
        : t(stateLabels[view.state]);
  const title = sessionTitle(view);
  const start = startLabels(view, space, runtime, t);
  const notices = [runtime?.error, state.notice].filter((text): text is string => !!text);

  return (
    <div data-region="session" className="flex shrink-0 flex-col gap-3 border-b px-4 py-3">
      {/* On a narrow window the buttons go below the title rather than
          leave it a few letters. */}
      <div className="flex flex-wrap items-start gap-x-3 gap-y-2">
        <div className="flex min-w-0 flex-1 basis-64 flex-col gap-1">
          <div className="flex min-w-0 items-center gap-2">
            <h2 className="truncate text-sm font-semibold">{title}</h2>
            <span role="status" className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground">
              <ToneDot tone={stateTones[view.state]} />
              {stateText}
            </span>
          </div>
          {/* Where it runs, on one line that never reaches past the pane: a
              long project name gives way first (down to a few letters),
              then the branch; the folder keeps room for its last name and
              takes what is left. Each whole text is in its tooltip. */}
          <div className="flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
            <BrandMark host={view.agent} className="size-3.5 shrink-0" />
            <span className="shrink-0">{agent}</span>
            <span aria-hidden="true">·</span>
            {space && (
              <>
                <TooltipLabel text={space.path}>
                  <span className="min-w-8 shrink-[1000] truncate">{space.name}</span>
                </TooltipLabel>
                <span aria-hidden="true">·</span>
              </>
            )}
            <TooltipLabel text={worktree?.prunable ?? checkout}>
              <span className="truncate">{checkout}</span>
            </TooltipLabel>
            <span aria-hidden="true">·</span>
            <TooltipLabel text={view.cwd}>
              <PathTail path={view.cwd} className="min-w-20 font-mono select-text" />
            </TooltipLabel>
          </div>
        </div>
        <div data-keyboard-group="" className="ml-auto flex shrink-0 items-center gap-1.5">
          {!active && (!view.started || view.canResume) && (
            <TooltipLabel text={start.tooltip}>
              <Button variant="outline" size="sm" disabled={busy} onClick={() => void controller.startSession(view)}>
                {start.resume ? <RotateCcw /> : <Play />}
                {start.label}
              </Button>
            </TooltipLabel>
          )}
          {(active || (runtime?.owner.connection ?? null) !== null) && (
            <TooltipLabel text={t("End the session")}>
              <Button
                variant="outline"
                size="sm"
                disabled={busy}
                onClick={() => onAction(view, "end")}
              >
                <Square />
                {t("End")}
              </Button>
            </TooltipLabel>
          )}
          <TooltipLabel text={t("Remove the session from Velorin")}>
            <Button
              variant="ghost"
              size="icon-sm"
              aria-label={t("Remove {{title}}", { title })}
              disabled={busy}
              onClick={() => onAction(view, "remove")}
            >
              <Trash2 />
            </Button>
          </TooltipLabel>
        </div>
      </div>
      {worktreeState?.error && (
        <div className="max-h-[10rem] overflow-y-auto">
          <ErrorCallout title={t("Could not refresh Git metadata")} message={worktreeState.error} />
        </div>
      )}
      {notices.length > 0 && (
        <div className="max-h-[12rem] overflow-y-auto">
          <ErrorCallout title={t("{{agent}} session notice", { agent })} message={notices.join("\n\n")} />
        </div>
      )}
      {runtime && (
        <p id={`terminal-keys-${view.id}`} className="text-xs text-muted-foreground">
          {t("F6 and Shift+F6 move the keyboard between the terminal and the rest of the window.")}
        </p>
      )}
      {!active && runtime && view.started && !view.canResume && (
        <p className="text-sm text-muted-foreground">
          {t("No saved session. The transcript is unavailable, so this session cannot be resumed.")}
        </p>
      )}
    </div>
  );
}
