// The sidebar's compact mark of the harness connection.
import { useT } from "../i18n/i18n";
import { goTo } from "../stores/nav";
import { ToneDot } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { useHarnessConnection } from "./harnessConnection";

export function HarnessStatusMark() {
  const t = useT();
  const connection = useHarnessConnection();
  if (!connection) return null;
  if (connection.ok) {
    return (
      <TooltipLabel text={t("Your agents load what the harness folder holds")}>
        <span className="inline-flex items-center gap-1 text-[11px] text-muted-foreground">
          <ToneDot tone="ok" />
          {t("Connected")}
        </span>
      </TooltipLabel>
    );
  }
  return (
    <TooltipLabel text={t("Your agents are not fully connected to the harness folder")}>
      <button
        type="button"
        onClick={() => goTo("settings")}
        className="inline-flex items-center gap-1 text-[11px] font-medium text-warn"
      >
        <ToneDot tone="warn" />
        {t("Check")}
      </button>
    </TooltipLabel>
  );
}
