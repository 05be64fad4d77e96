// Asks whether quitting may end the sessions that are still at work.
import type { SessionView } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Spinner } from "../widgets/Spinner";
import { ToneDot } from "../widgets/status";
import { activeStates, sessionTitle, stateLabels, stateTones } from "./sessionsModel";

export interface QuitDialogProps {
  open: boolean;
  // Whether closing the window keeps the program running (a tray host
  // runs); otherwise closing the window is itself the quit.
  closesToTray: boolean;
  busy: boolean;
  error: string | null;
  views: readonly SessionView[];
  statusError: string | null;
  onAnswer(confirm: boolean): void;
}

export function QuitDialog({ open, closesToTray, busy, error, views, statusError, onAnswer }: QuitDialogProps) {
  const t = useT();
  const active = views.filter((view) => activeStates.includes(view.state));
  return (
    // Closing is the answer "Keep running", so only the user's own closing
    // counts (Escape, the close button): a click or a focus change outside,
    // as at the moment of clicking "Quit and end sessions", is no answer.
    <DialogRoot open={open} onOpenChange={(next) => !next && !busy && onAnswer(false)}>
      <DialogContent className="max-w-[32rem] sm:max-w-[32rem]" showClose={!busy} closeOnOutside={false}>
        <DialogHeader>
          <DialogTitle>{t("Quit Velorin and end its sessions?")}</DialogTitle>
          <DialogDescription>
            {closesToTray
              ? t(
                  "These sessions are working, waiting or still running. Quitting ends all Velorin sessions and their tool processes. Closing the window to the tray keeps them running.",
                )
              : t(
                  "These sessions are working, waiting or still running. Quitting ends all Velorin sessions and their tool processes. Keep running leaves them at work.",
                )}
          </DialogDescription>
        </DialogHeader>
        {active.length > 0 ? (
          <ul className="flex max-h-[15rem] flex-col gap-2 overflow-y-auto">
            {active.map((view) => (
              <li key={view.id} className="flex flex-col gap-0.5">
                <div className="flex items-center gap-2">
                  <ToneDot tone={stateTones[view.state]} />
                  <span className="truncate font-semibold">{sessionTitle(view)}</span>
                  <span className="text-xs text-muted-foreground">{t(stateLabels[view.state])}</span>
                </div>
                <span className="pl-4 font-mono text-xs break-all text-muted-foreground select-text">{view.cwd}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="text-sm text-muted-foreground">
            {t(
              "The active-session list is refreshing or the work has just finished. All open sessions will still end.",
            )}
          </p>
        )}
        {statusError !== null && <ErrorCallout title={t("Could not refresh active sessions")} message={statusError} />}
        {error !== null && <ErrorCallout title={t("Could not complete quit request")} message={error} />}
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={() => onAnswer(false)}>
            {t("Keep running")}
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => onAnswer(true)}>
            {busy && <Spinner />}
            {t("Quit and end sessions")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
