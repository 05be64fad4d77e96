// Cleans up what the user chooses, then removes the program itself: choose,
// review the core's plan, then confirm. After a clean run the program moves
// its installation to the Trash and quits, so no reply arrives; a reply is
// the report of a run in which some step failed.
import { useState } from "react";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { CleanupEntry, CleanupReport } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../shell/Button";
import {
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogRoot,
  DialogTitle,
} from "../shell/DialogFrame";
import { ErrorCallout } from "../shell/ErrorCallout";
import { Spinner } from "../shell/Spinner";
import { useSettings } from "../stores/settings";
import { CheckboxField } from "../shell/CheckboxField";
import {
  type UninstallChoices,
  uninstallBoxes,
  uninstallDefaults,
  uninstallPlanFlags,
  uninstallRunFlags,
  leaveCompletelyText,
} from "./cleanupFlags";
import { CleanupPlanList } from "./CleanupPlanList";
import { CleanupReportView } from "./CleanupReportView";
import { countdownLabel, useCountdown } from "./useCountdown";

// Only Windows has an uninstaller of its own; elsewhere the installation
// goes to the Trash (on Linux the installation folder).
const hasUninstaller = () => typeof navigator !== "undefined" && navigator.userAgent.includes("Windows");

export function UninstallDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useT();
  const harnessPath = useSettings()?.harnessPath ?? "";
  // Choices, plan and report outlive a closed dialog while the Settings
  // page is open.
  const [choices, setChoices] = useState<UninstallChoices>(uninstallDefaults);
  const [plan, setPlan] = useState<CleanupEntry[] | null>(null);
  const [report, setReport] = useState<CleanupReport | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const left = useCountdown(open && plan !== null);
  const boxes = uninstallBoxes(choices);

  const changeOpen = (next: boolean) => {
    if (!next && busy) return;
    if (!next) setError(null);
    onOpenChange(next);
  };

  const review = async () => {
    setBusy(true);
    setError(null);
    try {
      const f = uninstallPlanFlags(choices, harnessPath !== "");
      setPlan(await api.cleanupPlan(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.registrations, f.appData));
    } catch (caught) {
      setError(errorText(caught));
    } finally {
      setBusy(false);
    }
  };

  const uninstall = async () => {
    setBusy(true);
    setError(null);
    try {
      const f = uninstallRunFlags(choices);
      setReport(await api.uninstallApp(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.appData));
    } catch (caught) {
      setError(errorText(caught));
    } finally {
      setBusy(false);
    }
  };

  const choose = (change: Partial<UninstallChoices>) => setChoices((c) => ({ ...c, ...change }));

  let body;
  let buttons;
  if (plan) {
    body = (
      <div className="flex flex-col gap-4">
        <CleanupPlanList entries={plan} />
        {report && <CleanupReportView report={report} />}
      </div>
    );
    buttons = (
      <>
        {report ? (
          <Button variant="outline" disabled={busy} onClick={() => changeOpen(false)}>
            {t("Cancel")}
          </Button>
        ) : (
          <Button
            variant="outline"
            disabled={busy}
            onClick={() => {
              setPlan(null);
              setError(null);
            }}
          >
            {t("Back")}
          </Button>
        )}
        <Button variant="destructive" disabled={busy || left > 0} onClick={() => void uninstall()}>
          {busy && <Spinner />}
          {countdownLabel(t("Uninstall Velorin"), left)}
        </Button>
      </>
    );
  } else {
    body = (
      <div className="flex flex-col gap-4">
        <CheckboxField
          id="uninstall-harness"
          label={t("Remove what Velorin added to my agents")}
          checked={boxes.harness.checked}
          disabled={boxes.harness.locked}
          onCheckedChange={(harness) => choose({ harness })}
        >
          {t("Its managed block in each instruction file and its links to skills and subagents.")}
        </CheckboxField>
        <CheckboxField
          id="uninstall-codex"
          label={t("Also remove the Codex settings Velorin merged")}
          checked={boxes.codex.checked}
          disabled={boxes.codex.locked}
          onCheckedChange={(codex) => choose({ codex })}
        >
          {t("Only the ones that still hold Velorin's value.")}
        </CheckboxField>
        {harnessPath !== "" && (
          <CheckboxField
            id="uninstall-folder"
            label={t("Also move the harness folder to the Trash")}
            checked={boxes.folder.checked}
            disabled={boxes.folder.locked}
            onCheckedChange={(folder) => choose({ folder })}
          >
            <span className="block font-mono text-xs break-all select-text">{harnessPath}</span>
          </CheckboxField>
        )}
        <CheckboxField
          id="uninstall-data"
          label={t("Delete Velorin's settings and data")}
          checked={boxes.data.checked}
          disabled={boxes.data.locked}
          onCheckedChange={(data) => choose({ data })}
        >
          {t("Settings, review history, quota history, logs and the backups of what you removed with Velorin.")}
        </CheckboxField>
        <CheckboxField
          id="uninstall-everything"
          label={t("Leave Velorin completely")}
          checked={boxes.everything.checked}
          onCheckedChange={(everything) => choose({ everything })}
        >
          {t(leaveCompletelyText)}
        </CheckboxField>
        <p className="text-[13px] text-muted-foreground">
          {t("Claude Code, Codex and OMP stay installed. Start at login is turned off.")}
        </p>
      </div>
    );
    buttons = (
      <>
        <Button variant="outline" onClick={() => changeOpen(false)}>
          {t("Cancel")}
        </Button>
        <Button disabled={busy} onClick={() => void review()}>
          {busy && <Spinner />}
          {t("Review what will be removed")}
        </Button>
      </>
    );
  }

  return (
    <DialogRoot open={open} onOpenChange={changeOpen}>
      <DialogContent showClose={!busy}>
        <DialogHeader>
          <DialogTitle>{t("Uninstall Velorin")}</DialogTitle>
          <DialogDescription>
            {hasUninstaller()
              ? t("Velorin cleans up what you choose, then opens its uninstaller and quits.")
              : t("Velorin cleans up what you choose, then moves itself to the Trash and quits.")}
          </DialogDescription>
        </DialogHeader>
        {body}
        {error && <ErrorCallout title={t("Could not uninstall Velorin")} message={error} />}
        <DialogFooter>{buttons}</DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
