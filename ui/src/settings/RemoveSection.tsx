// "Remove Velorin": the entries of the two clean-up dialogs.
import type { Settings } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { SectionFrame } from "../widgets/PageFrame";
import { SettingsCard, SettingsRow } from "./SettingsRow";

export function RemoveSection({
  settings,
  onClean,
  onUninstall,
}: {
  settings: Settings;
  onClean: () => void;
  onUninstall: () => void;
}) {
  const t = useT();
  const cleanable = settings.harnessPath !== "" || settings.velorinCode;
  return (
    <SectionFrame
      title={t("Remove Velorin")}
      description={t("Clean up what Velorin put on this machine, or uninstall it.")}
    >
      <SettingsCard>
        {cleanable && (
          <SettingsRow
            title={t("Clean the harness")}
            hint={t("Remove Velorin's blocks and links from your agents, and optionally the harness folder")}
            control={
              <Button variant="outline" size="sm" onClick={onClean}>
                {t("Clean the harness")}
              </Button>
            }
          />
        )}
        <SettingsRow
          title={t("Uninstall Velorin")}
          hint={t("Removes the app. You choose whether it also cleans the harness and deletes its data.")}
          control={
            <Button variant="destructive" size="sm" onClick={onUninstall}>
              {t("Uninstall Velorin")}
            </Button>
          }
        />
      </SettingsCard>
    </SectionFrame>
  );
}
