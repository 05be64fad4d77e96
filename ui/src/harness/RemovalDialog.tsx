// Carries out a removal a finding or an item offers, after showing the
// core's plan for it. Nothing is deleted: entries go to the Trash and
// edited files are backed up first.
import { Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { Removal, RemovalPlan } from "../api/records";
import { baseName } from "../i18n/format";
import { t as translate, useT } from "../i18n/i18n";
import { applyRemoval } from "../stores/app";
import { Button } from "../widgets/Button";
import {
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogRoot,
  DialogTitle,
} from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Spinner } from "../widgets/Spinner";

export function removalTargetLabel(removal: Removal): string {
  switch (removal.kind) {
    case "trash":
      return baseName(removal.path);
    case "hooks":
      return translate("the {{label}} hooks", { label: removal.label });
    case "block":
      return translate("the {{label}} block", { label: removal.label });
  }
}

export function RemoveButton({ removal, onDone }: { removal: Removal; onDone?: () => void }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button variant="destructive" size="sm" onClick={() => setOpen(true)}>
        <Trash2 />
        {t("Remove")}
      </Button>
      <RemovalDialog removal={removal} open={open} onOpenChange={setOpen} onDone={onDone} />
    </>
  );
}

type Planning = { removal: Removal; plan: RemovalPlan } | { removal: Removal; error: string } | null;

export function RemovalDialog({
  removal,
  open,
  onOpenChange,
  onDone,
}: {
  removal: Removal;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onDone?: () => void;
}) {
  const t = useT();
  const [planning, setPlanning] = useState<Planning>(null);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // The removal as a value: a new object with the same fields asks nothing new.
  const key = JSON.stringify(removal);

  useEffect(() => {
    setPlanning(null);
    setFailure(null);
    if (!open) return;
    // A reply after the dialog closed or the removal changed is dropped.
    let current = true;
    const asked = JSON.parse(key) as Removal;
    api.planRemoval(asked).then(
      (plan) => current && setPlanning({ removal: asked, plan }),
      (error: unknown) => current && setPlanning({ removal: asked, error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [open, key]);

  const plan = planning && "plan" in planning ? planning.plan : null;

  const onRemove = async () => {
    if (!plan) return;
    setRunning(true);
    setFailure(null);
    try {
      // The removal as the core planned it, not as the page asked for it.
      await applyRemoval(plan.removal);
    } catch (error) {
      setRunning(false);
      setFailure(errorText(error));
      return;
    }
    setRunning(false);
    toast.success(t("Removed"), { description: t("Recovery: {{recovery}}", { recovery: plan.recovery }) });
    onOpenChange(false);
    onDone?.();
  };

  // Nothing closes the dialog while the removal runs.
  const change = (next: boolean) => {
    if (!running) onOpenChange(next);
  };

  return (
    <DialogRoot open={open} onOpenChange={change}>
      <DialogContent showClose={!running}>
        <DialogHeader>
          <DialogTitle>{t("Remove {{target}}?", { target: removalTargetLabel(removal) })}</DialogTitle>
          <DialogDescription>
            {t("Nothing is deleted permanently: files go to the trash and edited files are backed up first.")}
          </DialogDescription>
        </DialogHeader>
        {planning === null && <Spinner />}
        {planning && "error" in planning && <ErrorCallout title={t("Cannot remove")} message={planning.error} />}
        {plan && (
          <div className="flex flex-col gap-2 text-sm" data-plan="">
            <p className="select-text">{plan.summary}</p>
            {plan.changes.length > 0 && (
              <ul className="flex list-disc flex-col gap-1 rounded-md bg-muted py-2 pr-3 pl-7 select-text">
                {plan.changes.map((change, index) => (
                  <li key={index}>{change}</li>
                ))}
              </ul>
            )}
            <p>
              {t("Recovery:")} <span className="font-mono select-text">{plan.recovery}</span>
            </p>
          </div>
        )}
        {failure !== null && <ErrorCallout title={t("Removal failed")} message={failure} />}
        <DialogFooter>
          <Button variant="outline" disabled={running} onClick={() => change(false)}>
            {t("Cancel")}
          </Button>
          <Button variant="destructive" disabled={!plan || running} onClick={() => void onRemove()}>
            {running ? <Spinner /> : <Trash2 />}
            {t("Remove")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
