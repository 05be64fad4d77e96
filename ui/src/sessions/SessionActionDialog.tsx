// Confirms ending or removing a session that may be doing work.
import { useT } from "../i18n/i18n";
import type { SessionView } from "../api/records";
import { Button } from "../widgets/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Spinner } from "../widgets/Spinner";
import { agentName, type SessionAction, sessionTitle, stateLabels } from "./sessionsModel";

export interface SessionActionDialogProps {
  action: SessionAction | null;
  // The session's view while it is still listed.
  view: SessionView | undefined;
  busy: boolean;
  notice: string | null;
  onCancel(): void;
  onConfirm(action: SessionAction): void;
  // The control the action was asked for from.
  opener?: HTMLElement | null;
}

export function SessionActionDialog({ action, view, busy, notice, onCancel, onConfirm, opener }: SessionActionDialogProps) {
  const t = useT();
  const remove = action?.kind === "remove";
  const agent = view ? agentName(view.agent) : t("The agent");
  const state = view
    ? t("{{title}} is {{state}}.", { title: sessionTitle(view), state: t(stateLabels[view.state]).toLowerCase() })
    : t("The session is in an unknown state.");
  const consequence = remove
    ? t(
        "Removing it stops its {{agent}} process and tool processes, then removes the Velorin record. The saved transcript is never deleted.",
        { agent },
      )
    : t(
        "Ending it stops {{agent}} and its tool processes. The record stays here; you can resume only if {{agent}} saved a transcript.",
        { agent },
      );

  return (
    <DialogRoot open={action !== null} onOpenChange={(open) => !open && !busy && onCancel()}>
      <DialogContent showClose={!busy} opener={opener}>
        <DialogHeader>
          <DialogTitle>{remove ? t("Remove this session?") : t("End this session?")}</DialogTitle>
          <DialogDescription>{`${state} ${consequence}`}</DialogDescription>
        </DialogHeader>
        {notice !== null && <ErrorCallout title={t("Could not complete session action")} message={notice} />}
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onCancel}>
            {t("Cancel")}
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => action && onConfirm(action)}>
            {busy && <Spinner />}
            {remove ? t("Remove session") : t("End session")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
