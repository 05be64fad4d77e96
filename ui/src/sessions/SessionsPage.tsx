// The Sessions page: linked projects with their agent sessions, and the
// selected session's terminal. Mounted once for the window's life and only
// hidden on other pages, so terminals, the sessions' updates and the quit dialog
// keep running everywhere.
import { Plus, SquareTerminal } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { SessionView } from "../api/records";
import { useT, currentLocale } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { focusRegion, keyboardHolder } from "../widgets/focusWatch";
import { focusQuietly, type KeyboardPlace, keyboardPlace, standIn } from "../widgets/keyboardHolder";
import { EmptyState, PageFrame } from "../widgets/PageFrame";
import { useApp } from "../stores/app";
import { useStore } from "../stores/store";
import { AddProjectDialog } from "./AddProjectDialog";
import { NewSessionDialog } from "./NewSessionDialog";
import { QuitDialog } from "./QuitDialog";
import { SessionActionDialog } from "./SessionActionDialog";
import { SessionPane, startLabels } from "./SessionPane";
import { SessionsController } from "./sessionsController";
import { agentName, installedAgents, selectedSession, type SessionActionKind, sortSpaces } from "./sessionsModel";
import { SpaceList } from "./SpaceList";
import { TerminalHost } from "./TerminalHost";

const noProjects: never[] = [];

export function SessionsPage({ shown }: { shown: boolean }) {
  const t = useT();
  const [controller] = useState(() => new SessionsController());
  const state = useStore(controller.store, (value) => value);
  const snapshot = useApp((app) => app.snapshot);
  const projects = snapshot?.projects ?? noProjects;
  const agents = useMemo(() => installedAgents(snapshot), [snapshot]);
  const locale = currentLocale();
  const spaces = useMemo(() => sortSpaces(state.spaces, locale), [state.spaces, locale]);

  useEffect(() => controller.start(), [controller]);

  // Where End or Remove was asked for: its dialog opens after the sessions
  // were read again, and gives the keyboard back there when it is
  // cancelled.
  const actionOpener = useRef<HTMLElement | null>(null);
  // Once an End or a Remove is done, the keyboard goes to the session's
  // row in the list, or to the row now standing at its place: never to a
  // terminal, nor to the next session's End or Remove, where the same
  // Enter would end or remove that one too.
  const actionRow = useRef<KeyboardPlace | null>(null);
  const [landing, setLanding] = useState<{ row: KeyboardPlace | null } | null>(null);
  const done = (performed: boolean) => {
    if (performed) setLanding({ row: actionRow.current });
  };
  const requestAction = (view: SessionView, kind: SessionActionKind) => {
    actionOpener.current = keyboardHolder();
    const row = document.querySelector<HTMLElement>(`[data-session="${CSS.escape(view.id)}"]`);
    actionRow.current = row === null ? null : keyboardPlace(row);
    void controller.requestSessionAction(view, kind).then(done);
  };
  // After the question closed: its own giving back has found the keyboard
  // already placed, or comes after this and leaves it.
  const asking = state.pendingAction !== null;
  useEffect(() => {
    if (landing === null || asking) return;
    setLanding(null);
    const { row } = landing;
    const target = row === null ? null : row.holder.isConnected ? row.holder : standIn(row);
    // A row out of the list's drawn part: the list, where it was last.
    if (target === null || !focusQuietly(target, true)) focusRegion(document.querySelector('[data-region="sessions"]'));
  }, [landing, asking]);

  const gitKey = spaces
    .filter((space) => space.git)
    .map((space) => space.id)
    .join("\n");
  useEffect(() => {
    if (!shown || gitKey === "") return;
    return controller.scheduleWorktrees(gitKey.split("\n"));
  }, [controller, shown, gitKey]);

  const selected = selectedSession(state.views, spaces, state.selectedId);
  const selectedSpace = selected ? state.spaces.find((space) => space.id === selected.spaceId) : undefined;
  const selectedRuntime = selected ? state.runtimes.find((runtime) => runtime.id === selected.id) : undefined;
  const canCreate = state.loaded && state.statusError === null && state.busyId === null;
  const newSessionSpace = state.spaces.find((space) => space.id === state.newSessionSpaceId);

  const bannerTexts = [
    state.spacesError,
    state.statusError,
    state.eventError,
    state.statusError !== null ? t("Session status is unknown until reports recover.") : null,
  ].filter((text): text is string => text !== null);

  return (
    <div className="flex h-full min-h-0 flex-col">
      {shown && (
        <div className="hidden">
          <PageFrame title={t("Sessions")} />
        </div>
      )}
      {bannerTexts.length > 0 && (
        <div className="max-h-[11rem] shrink-0 overflow-y-auto border-b p-3">
          <ErrorCallout title={t("Sessions unavailable")} message={bannerTexts.join("\n\n")} />
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        <SpaceList controller={controller} state={state} spaces={spaces} selected={selected} canCreate={canCreate} />
        <section className="flex min-w-0 flex-1 flex-col">
          {selected ? (
            <SessionPane
              controller={controller}
              state={state}
              view={selected}
              space={selectedSpace}
              runtime={selectedRuntime}
              onAction={requestAction}
            />
          ) : (
            <div className="flex flex-1 items-center justify-center">
              {spaces.length > 0 ? (
                <EmptyState
                  icon={<SquareTerminal />}
                  title={t("No sessions yet")}
                  description={t("Start one with the + beside a project in the list.")}
                />
              ) : (
                <EmptyState
                  icon={<SquareTerminal />}
                  title={t("No projects yet")}
                  description={t("Add a project folder to keep its agent sessions together.")}
                >
                  <Button variant="brand" onClick={() => controller.setAddProjectOpen(true)}>
                    <Plus />
                    {t("Add project")}
                  </Button>
                </EmptyState>
              )}
            </div>
          )}
          <div
            hidden={!selected}
            className={cn("relative min-h-0 flex-1", selectedRuntime && "bg-[#191917]")}
          >
            {state.runtimes.map((runtime) => {
              const visible = shown && selected?.id === runtime.id;
              return (
                <div
                  key={runtime.id}
                  hidden={!visible}
                  className="absolute inset-0"
                  data-terminal-layer={runtime.id}
                  data-region="terminal"
                  data-region-target=".xterm-helper-textarea"
                  aria-describedby={`terminal-keys-${runtime.id}`}
                >
                  <TerminalHost
                    runtime={runtime}
                    visible={visible}
                    update={controller.updateRuntime}
                    register={controller.register}
                    mayTakeKeyboard={!state.keyboardInList}
                  />
                </div>
              );
            })}
            {selected && !selectedRuntime && (
              <div className="flex h-full items-center justify-center">
                {readyState()}
              </div>
            )}
          </div>
        </section>
      </div>

      <AddProjectDialog
        open={shown && state.addProjectOpen}
        projects={projects}
        onOpenChange={(open) => controller.setAddProjectOpen(open)}
        onAdded={(space) => controller.addedSpace(space)}
      />
      {shown && newSessionSpace && (
        <NewSessionDialog
          key={newSessionSpace.id}
          space={newSessionSpace}
          checkouts={state.worktrees[newSessionSpace.id]}
          agents={agents}
          onClose={() => controller.closeNewSession()}
          onStart={(agent, cwd, prompt) => controller.createAndStartSession(newSessionSpace.id, agent, cwd, prompt)}
        />
      )}
      <SessionActionDialog
        action={state.pendingAction}
        view={state.views.find((view) => view.id === state.pendingAction?.id)}
        busy={state.busyId !== null}
        notice={state.notice}
        onCancel={() => controller.cancelAction()}
        onConfirm={(action) => void controller.performSessionAction(action).then(done)}
        opener={actionOpener.current}
      />
      <QuitDialog
        open={state.quitOpen}
        closesToTray={state.quitClosesToTray}
        busy={state.quitBusy}
        error={state.quitError}
        views={state.views}
        statusError={state.statusError}
        onAnswer={(confirm) => void controller.answerQuit(confirm)}
      />
    </div>
  );

  // The terminal area of a selected session that has no terminal yet.
  function readyState() {
    if (!selected) return null;
    const agent = agentName(selected.agent);
    const plain = selectedSpace !== undefined && !selectedSpace.git;
    const start = startLabels(selected, selectedSpace, undefined, t);
    if (selected.started && !selected.canResume) {
      return (
        <EmptyState
          icon={<SquareTerminal />}
          title={t("No saved session")}
          description={t("Velorin keeps this record, but {{agent}} left no transcript to reopen.", { agent })}
        />
      );
    }
    const title = selected.canResume ? t("Ready to resume") : t("Ready to start");
    const description = selected.canResume
      ? plain
        ? t("Resume opens the saved {{agent}} session in its folder.", { agent })
        : t("Resume opens the saved {{agent}} session in its checkout.", { agent })
      : plain
        ? t("Start opens {{agent}} in this folder.", { agent })
        : t("Start opens {{agent}} in this checkout.", { agent });
    const view = selected;
    return (
      <EmptyState icon={<SquareTerminal />} title={title} description={description}>
        <Button variant="brand" disabled={state.busyId !== null} onClick={() => void controller.startSession(view)}>
          {start.label}
        </Button>
      </EmptyState>
    );
  }
}
