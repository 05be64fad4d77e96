// The Settings page's "Updates" row: what is known of Velorin's own update,
// and the check or the way into the update dialog.
import { CircleArrowDown, RefreshCw } from "lucide-react";
import type { AppInfo } from "../api/records";
import { type t as translate, useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { Spinner } from "../widgets/Spinner";
import { type AppUpdateState, checkAppUpdateNow, setUpdateDialogOpen, useAppUpdate } from "../stores/appUpdate";
import { SettingsRow } from "./SettingsRow";

// The row's hint, by the first rule that applies; `critical` marks a
// failed check.
export function updatesHint(
  info: AppInfo | null,
  state: Pick<AppUpdateState, "available" | "check">,
  t: typeof translate,
): { text: string; critical: boolean } {
  if (info?.testing) return { text: t("Velorin Testing does not update itself."), critical: false };
  if (info && !info.updateKey) {
    return { text: t("This build of Velorin has no update key, so it does not update itself."), critical: false };
  }
  if (state.available) return { text: t("Velorin {{version}} is available.", { version: state.available.version }), critical: false };
  if (state.check?.state === "current") return { text: t("Velorin is up to date."), critical: false };
  if (state.check?.state === "failed") return { text: t("Could not check: {{error}}", { error: state.check.error }), critical: true };
  return { text: t("Checked when Velorin starts and every 6 hours."), critical: false };
}

export function UpdatesRow({ info }: { info: AppInfo | null }) {
  const t = useT();
  const available = useAppUpdate((s) => s.available);
  const check = useAppUpdate((s) => s.check);
  const hint = updatesHint(info, { available, check }, t);
  const checking = check?.state === "checking";

  return (
    <SettingsRow
      title={t("Updates")}
      hint={
        <span data-updates-hint className={hint.critical ? "text-critical select-text" : undefined}>
          {hint.text}
        </span>
      }
      control={
        available ? (
          <Button variant="brand" size="sm" onClick={() => setUpdateDialogOpen(true)}>
            <CircleArrowDown />
            {t("Update to {{version}}", { version: available.version })}
          </Button>
        ) : (
          <Button
            variant="outline"
            size="sm"
            disabled={info === null || info.testing || !info.updateKey || checking}
            onClick={() => void checkAppUpdateNow()}
          >
            {checking ? <Spinner /> : <RefreshCw />}
            {checking ? t("Checking…") : t("Check for updates")}
          </Button>
        )
      }
    />
  );
}
