// The warning on the Overview page while the agents are not fully connected
// to the harness folder.
import { TriangleAlert } from "lucide-react";
import { useT } from "../i18n/i18n";
import { goTo, openReview } from "../stores/nav";
import { Button } from "../widgets/Button";
import { useHarnessConnection } from "./harnessConnection";

export function HarnessBanner() {
  const t = useT();
  const connection = useHarnessConnection();
  if (!connection || connection.ok) return null;
  let text: string;
  if (connection.error !== null) text = t("Velorin cannot reach the folder: {{error}}", { error: connection.error });
  else if (connection.drift === 1) text = t("Velorin cannot bring one thing in line by itself. Review shows what and why.");
  else text = t("Velorin cannot bring {{count}} things in line by itself. Review shows what and why.", { count: connection.drift });
  return (
    <div role="status" className="flex items-start gap-3 rounded-lg border border-warn/30 bg-warn/10 p-3 text-sm">
      <TriangleAlert className="mt-0.5 size-4 shrink-0 text-warn" />
      <div className="min-w-0 flex-1">
        <div className="font-medium text-warn">{t("Your agents are not fully connected to the harness folder")}</div>
        <div className="break-words select-text">{text}</div>
      </div>
      {connection.error !== null ? (
        <Button variant="outline" size="sm" onClick={() => goTo("settings")}>
          {t("Open Settings")}
        </Button>
      ) : (
        <Button
          variant="outline"
          size="sm"
          onClick={() => openReview({ state: "all", categories: ["velorinDrift", "harnessFormat"] })}
        >
          {t("Open Review")}
        </Button>
      )}
    </div>
  );
}
