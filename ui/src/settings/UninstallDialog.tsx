// Cleans up what the user chooses, then removes the program itself: choose,
// review the core's plan, then confirm. After a clean run the program moves
// its installation to the Trash and quits, so no reply arrives; a reply is
// the report of a run in which some step failed.
import { api } from "../api/api";
import { useT } from "../i18n/i18n";
import { CheckboxField } from "../widgets/CheckboxField";
import {
  type UninstallChoices,
  uninstallBoxes,
  uninstallDefaults,
  uninstallPlanFlags,
  uninstallRunFlags,
  leaveCompletelyText,
} from "./cleanupFlags";
import { TrashFolderField } from "./CleanupDialogParts";
import { CleanupFlowDialog } from "./CleanupFlowDialog";

// Only Windows has an uninstaller of its own; elsewhere the installation
// goes to the Trash (on Linux the installation folder).
const hasUninstaller = () => typeof navigator !== "undefined" && navigator.userAgent.includes("Windows");

function uninstall(choices: UninstallChoices) {
  const f = uninstallRunFlags(choices);
  return api.uninstallApp(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.appData);
}

export function UninstallDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useT();
  return (
    <CleanupFlowDialog<UninstallChoices>
      open={open}
      onOpenChange={onOpenChange}
      title={t("Uninstall Velorin")}
      description={
        hasUninstaller()
          ? t("Velorin cleans up what you choose, then opens its uninstaller and quits.")
          : t("Velorin cleans up what you choose, then moves itself to the Trash and quits.")
      }
      errorTitle={t("Could not uninstall Velorin")}
      confirmLabel={t("Uninstall Velorin")}
      defaults={uninstallDefaults}
      planFlags={uninstallPlanFlags}
      runCleanup={uninstall}
      reportIsFailure
      renderChoices={(choices, choose, harnessPath) => {
        const boxes = uninstallBoxes(choices);
        return (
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
      }}
    />
  );
}
