// "Background": start at login, kept by the desktop shell (an autostart
// entry that starts the program with --hidden), not in the settings.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { autostart } from "../api/desktop";
import { errorText } from "../api/errors";
import { t, useT } from "../i18n/i18n";
import { SectionFrame } from "../widgets/PageFrame";
import { SettingsCard, SwitchRow } from "./SettingsRow";

// The registration as last read: null until the first read answered.
export function useStartAtLogin(): [boolean | null, (on: boolean) => Promise<void>] {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    autostart
      .isEnabled()
      .then((on) => mounted.current && setEnabled(on))
      .catch((error: unknown) => {
        if (mounted.current) toast.error(t("Could not read start at login"), { description: errorText(error) });
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  // What the switch shows is always read back from the shell.
  const change = async (on: boolean) => {
    try {
      await (on ? autostart.enable() : autostart.disable());
    } catch (error) {
      toast.error(t("Could not change start at login"), { description: errorText(error) });
    }
    try {
      const now = await autostart.isEnabled();
      if (mounted.current) setEnabled(now);
    } catch (error) {
      toast.error(t("Could not read start at login"), { description: errorText(error) });
    }
  };

  return [enabled, change];
}

export function BackgroundSection() {
  const t = useT();
  const [enabled, change] = useStartAtLogin();
  return (
    <SectionFrame title={t("Background")} description={t("What Velorin does while it sits in the tray.")}>
      <SettingsCard>
        <SwitchRow
          id="start-at-login"
          title={t("Start at login")}
          hint={t("Opens in the tray when you sign in")}
          checked={enabled === true}
          disabled={enabled === null}
          onCheckedChange={(on) => void change(on)}
        />
      </SettingsCard>
    </SectionFrame>
  );
}
