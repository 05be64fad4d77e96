// Cleans up what the user chooses, then removes the program itself: choose,
// review the core's plan, then confirm. After a clean run the program moves
// its installation to the Trash and quits, so no reply arrives; a reply is
// the report of a run in which some step failed.
import { useState } from "react";
import { api } from "../api/api";
import type { CleanupEntry, CleanupReport } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { useSettings } from "../stores/settings";
import { CheckboxField } from "../widgets/CheckboxField";
import {
  type UninstallChoices,
  uninstallBoxes,
  uninstallDefaults,
  uninstallPlanFlags,
  uninstallRunFlags,
  leaveCompletelyText,
} from "./cleanupFlags";
import {
  ChooseStageButtons,
  CleanupDialogFrame,
  CountdownButton,
  TrashFolderField,
  useBusyCall,
} from "./CleanupDialogParts";
import { CleanupPlanList } from "./CleanupPlanList";
import { CleanupReportView } from "./CleanupReportView";
import { useCountdown } from "./useCountdown";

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
  const { busy, error, setError, run } = useBusyCall();
  const left = useCountdown(open && plan !== null);
  const boxes = uninstallBoxes(choices);

  const changeOpen = (next: boolean) => {
    if (!next && busy) return;
    if (!next) setError(null);
    onOpenChange(next);
  };

  const review = () =>
    run(async () => {
      const f = uninstallPlanFlags(choices, harnessPath !== "");
      setPlan(await api.cleanupPlan(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.registrations, f.appData));
    });

  const uninstall = () =>
    run(async () => {
      const f = uninstallRunFlags(choices);
      setReport(await api.uninstallApp(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.appData));
    });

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
        <CountdownButton label={t("Uninstall Velorin")} left={left} busy={busy} onClick={() => void uninstall()} />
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
          <TrashFolderField
            id="uninstall-folder"
            path={harnessPath}
            checked={boxes.folder.checked}
            locked={boxes.folder.locked}
            onCheckedChange={(folder) => choose({ folder })}
          />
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
    buttons = <ChooseStageButtons busy={busy} onCancel={() => changeOpen(false)} onReview={() => void review()} />;
  }

  return (
    <CleanupDialogFrame
      open={open}
      onOpenChange={changeOpen}
      busy={busy}
      title={t("Uninstall Velorin")}
      description={
        hasUninstaller()
          ? t("Velorin cleans up what you choose, then opens its uninstaller and quits.")
          : t("Velorin cleans up what you choose, then moves itself to the Trash and quits.")
      }
      error={error}
      errorTitle={t("Could not uninstall Velorin")}
      buttons={buttons}
    >
      {body}
    </CleanupDialogFrame>
  );
}
