// "Notifications": the three topics' switches and the test notification.
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { Settings } from "../api/records";
import { t, useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { SectionFrame } from "../widgets/PageFrame";
import { updateSettings } from "../stores/settings";
import { SettingsCard, SettingsRow, SwitchRow } from "./SettingsRow";

type Topic = keyof Settings["notify"];

const saveNotify = (topic: Topic, on: boolean) =>
  void updateSettings((s) => ({ ...s, notify: { ...s.notify, [topic]: on } }));

async function sendTest(): Promise<void> {
  try {
    await api.testNotification();
  } catch (error) {
    toast.error(t("Could not send a notification"), { description: errorText(error) });
  }
}

export function NotificationsSection({ settings }: { settings: Settings }) {
  const t = useT();
  return (
    <SectionFrame
      title={t("Notifications")}
      description={t("When Velorin interrupts you from the tray. A click opens the page that answers it.")}
    >
      <SettingsCard>
        {settings.velorinCode && (
          <SwitchRow
            id="notify-findings"
            title={t("Findings")}
            hint={t("New and changed findings, and new errors, after a background scan")}
            checked={settings.notify.findings}
            onCheckedChange={(on) => saveNotify("findings", on)}
          />
        )}
        <SwitchRow
          id="notify-quota"
          title={t("AI quota")}
          hint={t("A limit down to 25 % or 10 %, used up, or back after it ran out")}
          checked={settings.notify.quota}
          onCheckedChange={(on) => saveNotify("quota", on)}
        />
        <SwitchRow
          id="notify-updates"
          title={t("CLI updates")}
          hint={t("A newer Claude Code, Codex or OMP, once per version")}
          checked={settings.notify.updates}
          onCheckedChange={(on) => saveNotify("updates", on)}
        />
        <SettingsRow
          title={t("Test")}
          hint={t("Sends a sample notification, to check that this desktop lets Velorin's through")}
          control={
            <Button variant="outline" size="sm" onClick={() => void sendTest()}>
              {t("Send test")}
            </Button>
          }
        />
      </SettingsCard>
    </SectionFrame>
  );
}
