// Validates the validatable ones among some findings, with an optional note.
import { useEffect, useState } from "react";
import type { Finding } from "../api/records";
import { useT } from "../i18n/i18n";
import { validateFindings } from "../stores/app";
import { Button } from "../widgets/Button";
import {
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogRoot,
  DialogTitle,
} from "../widgets/DialogFrame";
import { Field, Label, Textarea } from "../widgets/fields";
import { Spinner } from "../widgets/Spinner";

export interface ValidateDialogProps {
  findings: readonly Finding[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onDone?: () => void;
}

export function ValidateDialog({ findings, open, onOpenChange, onDone }: ValidateDialogProps) {
  const t = useT();
  const [note, setNote] = useState("");
  const [running, setRunning] = useState(false);

  // Every opening starts with an empty note.
  useEffect(() => {
    if (open) setNote("");
  }, [open]);

  // Findings that must be fixed are only counted: the core refuses the
  // whole request when one id cannot be validated.
  const ids = findings.filter((finding) => finding.validatable).map((finding) => finding.id);
  const mustFix = findings.length - ids.length;

  const onValidate = async () => {
    setRunning(true);
    const trimmed = note.trim();
    const ok = await validateFindings(ids, trimmed === "" ? null : trimmed);
    setRunning(false);
    if (ok) {
      onOpenChange(false);
      onDone?.();
    }
  };

  return (
    <DialogRoot open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{ids.length === 1 ? t("Validate") : t("Validate {{count}}", { count: ids.length })}</DialogTitle>
          <DialogDescription>
            {t("Flagged again if it changes.")}
            {mustFix > 0 && ` ${t("{{count}} must be fixed instead.", { count: mustFix })}`}
          </DialogDescription>
        </DialogHeader>
        <Field>
          <Label htmlFor="validate-note">{t("Note")}</Label>
          <Textarea
            id="validate-note"
            value={note}
            placeholder={t("Optional")}
            onChange={(event) => setNote(event.target.value)}
          />
        </Field>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t("Cancel")}
          </Button>
          <Button variant="brand" disabled={running || ids.length === 0} onClick={() => void onValidate()}>
            {running && <Spinner />}
            {t("Validate")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
