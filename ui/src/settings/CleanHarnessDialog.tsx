// Takes the harness code's wiring out of the agents (and, as chosen, more)
// and turns the code off: choose, review the core's plan, then confirm.
import { useState } from "react";
import { api } from "../api/api";
import type { CleanupEntry, CleanupReport } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { runScan } from "../stores/app";
import { setSettings, useSettings } from "../stores/settings";
import { CheckboxField } from "../widgets/CheckboxField";
import {
  type CleanHarnessChoices,
  cleanHarnessBoxes,
  cleanHarnessDefaults,
  cleanHarnessPlanFlags,
  cleanHarnessRunFlags,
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

export function CleanHarnessDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useT();
  const harnessPath = useSettings()?.harnessPath ?? "";
  // The choices outlive a closed dialog while the Settings page is open.
  const [choices, setChoices] = useState<CleanHarnessChoices>(cleanHarnessDefaults);
  const [plan, setPlan] = useState<CleanupEntry[] | null>(null);
  const [report, setReport] = useState<CleanupReport | null>(null);
  const { busy, error, setError, run } = useBusyCall();
  const left = useCountdown(open && plan !== null);
  const boxes = cleanHarnessBoxes(choices);

  const changeOpen = (next: boolean) => {
    if (!next && busy) return;
    if (!next) {
      setPlan(null);
      setReport(null);
      setError(null);
    }
    onOpenChange(next);
  };

  const review = () =>
    run(async () => {
      const f = cleanHarnessPlanFlags(choices, harnessPath !== "");
      setPlan(await api.cleanupPlan(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.registrations, f.appData));
    });

  const clean = () =>
    run(async () => {
      const f = cleanHarnessRunFlags(choices);
      const [done, stored] = await api.harnessClean(f.codexSettings, f.instructionFiles, f.trashFolder);
      setReport(done);
      setSettings(stored);
      void runScan();
    });

  const choose = (change: Partial<CleanHarnessChoices>) => setChoices((c) => ({ ...c, ...change }));

  let body;
  let buttons;
  if (report) {
    body = <CleanupReportView report={report} />;
    buttons = <Button onClick={() => changeOpen(false)}>{t("Close")}</Button>;
  } else if (plan) {
    body = <CleanupPlanList entries={plan} />;
    buttons = (
      <>
        <Button variant="outline" disabled={busy} onClick={() => setPlan(null)}>
          {t("Back")}
        </Button>
        <CountdownButton
          label={t("Clean the harness")}
          left={left}
          busy={busy}
          disabled={plan.length === 0}
          onClick={() => void clean()}
        />
      </>
    );
  } else {
    body = (
      <div className="flex flex-col gap-4">
        <p className="text-sm">
          {t("Always: Velorin's managed block in each agent's instruction file and its links to the skills and subagents.")}
        </p>
        <CheckboxField
          id="clean-codex"
          label={t("Also remove the Codex settings Velorin merged")}
          checked={boxes.codex.checked}
          disabled={boxes.codex.locked}
          onCheckedChange={(codex) => choose({ codex })}
        >
          {t("Only the ones that still hold Velorin's value. A value you changed stays.")}
        </CheckboxField>
        {harnessPath !== "" && (
          <TrashFolderField
            id="clean-folder"
            path={harnessPath}
            checked={boxes.folder.checked}
            locked={boxes.folder.locked}
            onCheckedChange={(folder) => choose({ folder })}
          >
            {t("Your instructions and skills are in it. You can restore it from the Trash.")}
          </TrashFolderField>
        )}
        <CheckboxField
          id="clean-everything"
          label={t("Leave Velorin completely")}
          checked={boxes.everything.checked}
          onCheckedChange={(everything) => choose({ everything })}
        >
          {t(leaveCompletelyText)}
        </CheckboxField>
      </div>
    );
    buttons = <ChooseStageButtons busy={busy} onCancel={() => changeOpen(false)} onReview={() => void review()} />;
  }

  return (
    <CleanupDialogFrame
      open={open}
      onOpenChange={changeOpen}
      busy={busy}
      title={t("Clean the harness")}
      description={
        report
          ? t("This is what Velorin did.")
          : t("Velorin removes everything it added to your agents and turns the Velorin code off. Your agents stay installed.")
      }
      error={error}
      errorTitle={t("Could not clean the harness")}
      buttons={buttons}
    >
      {body}
    </CleanupDialogFrame>
  );
}
