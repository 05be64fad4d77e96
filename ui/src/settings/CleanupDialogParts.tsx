// The stages the two clean-up dialogs (clean the harness, uninstall) share:
// the frame with its error, the harness folder's check box, the buttons of
// the choosing stage, the count-down confirmation, and the busy state of a
// call to the core.
import { type ReactNode, useState } from "react";
import { errorText } from "../api/errors";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { CheckboxField } from "../widgets/CheckboxField";
import {
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogRoot,
  DialogTitle,
} from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { PathText } from "../widgets/PathText";
import { Spinner } from "../widgets/Spinner";
import { countdownLabel } from "./useCountdown";

export interface TrashFolderFieldProps {
  id: string;
  path: string;
  checked: boolean;
  locked: boolean;
  onCheckedChange: (checked: boolean) => void;
  // Said under the folder's path.
  children?: ReactNode;
}

// "Also move the harness folder to the Trash", with the folder's path.
export function TrashFolderField({ id, path, checked, locked, onCheckedChange, children }: TrashFolderFieldProps) {
  const t = useT();
  return (
    <CheckboxField
      id={id}
      label={t("Also move the harness folder to the Trash")}
      checked={checked}
      disabled={locked}
      onCheckedChange={onCheckedChange}
    >
      <PathText text={path} className="block font-mono text-xs select-text" />
      {children}
    </CheckboxField>
  );
}

export interface CleanupDialogFrameProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  // While a call runs the corner's close button is left out.
  busy: boolean;
  title: string;
  description: string;
  error: string | null;
  errorTitle: string;
  buttons: ReactNode;
  children: ReactNode;
}

export function CleanupDialogFrame(props: CleanupDialogFrameProps) {
  return (
    <DialogRoot open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent showClose={!props.busy}>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description}</DialogDescription>
        </DialogHeader>
        {props.children}
        {props.error && <ErrorCallout title={props.errorTitle} message={props.error} />}
        <DialogFooter>{props.buttons}</DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}

// Cancel, and the request for the core's plan of what the choices remove.
export function ChooseStageButtons({ busy, onCancel, onReview }: { busy: boolean; onCancel: () => void; onReview: () => void }) {
  const t = useT();
  return (
    <>
      <Button variant="outline" onClick={onCancel}>
        {t("Cancel")}
      </Button>
      <Button disabled={busy} onClick={onReview}>
        {busy && <Spinner />}
        {t("Review what will be removed")}
      </Button>
    </>
  );
}

// The destructive confirmation: locked while a call runs and until the
// count-down reaches 0, its text showing the seconds left.
export function CountdownButton(props: {
  label: string;
  left: number;
  busy: boolean;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <Button variant="destructive" disabled={props.busy || props.left > 0 || props.disabled} onClick={props.onClick}>
      {props.busy && <Spinner />}
      {countdownLabel(props.label, props.left)}
    </Button>
  );
}

// Runs one call to the core at a time: busy while it runs, its failure
// kept as the error to show (cleared when the next call starts).
export function useBusyCall() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (call: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await call();
    } catch (caught) {
      setError(errorText(caught));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
