// Takes the harness code's wiring out of the agents (and, as chosen, more)
// and turns the code off: choose, review the core's plan, then confirm.
import { api } from "../api/api";
import { useT } from "../i18n/i18n";
import { runScan } from "../stores/app";
import { setSettings } from "../stores/settings";
import { CheckboxField } from "../widgets/CheckboxField";
import {
  type CleanHarnessChoices,
  cleanHarnessBoxes,
  cleanHarnessDefaults,
  cleanHarnessPlanFlags,
  cleanHarnessRunFlags,
  leaveCompletelyText,
} from "./cleanupFlags";
import { TrashFolderField } from "./CleanupDialogParts";
import { CleanupFlowDialog } from "./CleanupFlowDialog";

async function cleanHarness(choices: CleanHarnessChoices) {
  const f = cleanHarnessRunFlags(choices);
  const [done, stored] = await api.harnessClean(f.codexSettings, f.instructionFiles, f.trashFolder);
  setSettings(stored);
  void runScan();
  return done;
}

export function CleanHarnessDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useT();
  return (
    <CleanupFlowDialog<CleanHarnessChoices>
      open={open}
      onOpenChange={onOpenChange}
      title={t("Clean the harness")}
      description={t("Velorin removes everything it added to your agents and turns the Velorin code off. Your agents stay installed.")}
      reportDescription={t("This is what Velorin did.")}
      errorTitle={t("Could not clean the harness")}
      confirmLabel={t("Clean the harness")}
      defaults={cleanHarnessDefaults}
      planFlags={cleanHarnessPlanFlags}
      runCleanup={cleanHarness}
      confirmNeedsEntries
      renderChoices={(choices, choose, harnessPath) => {
        const boxes = cleanHarnessBoxes(choices);
        return (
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
      }}
    />
  );
}
