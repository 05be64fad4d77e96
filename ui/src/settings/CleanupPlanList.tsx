// What a clean-up would touch, one line per entry of the core's plan.
import type { CleanupEntry } from "../api/records";
import { t, useT } from "../i18n/i18n";
import { PathText } from "../widgets/PathText";

export function cleanupEntryText(entry: CleanupEntry): string {
  const path = entry.path;
  switch (entry.kind) {
    case "block":
      return t("Velorin's instruction block in {{path}}", { path });
    case "link":
      return t("The Velorin link {{path}}", { path });
    case "codexSettings":
      return t("The Codex settings Velorin merged, in {{path}}", { path });
    case "instructionFile":
      return t("The whole file {{path}}, to the Trash", { path });
    case "folder":
      return t("The harness folder {{path}}, to the Trash", { path });
    case "autostart":
      return t("Start at login, turned off");
    default:
      return t("Velorin's data in {{path}}", { path });
  }
}

export function CleanupPlanList({ entries }: { entries: readonly CleanupEntry[] }) {
  const t = useT();
  if (entries.length === 0) return <p className="text-sm text-muted-foreground">{t("There is nothing to remove.")}</p>;
  return (
    <div className="flex flex-col gap-1.5">
      <p className="text-sm font-medium">{t("This will be removed:")}</p>
      <ul
        data-cleanup-plan
        className="max-h-64 list-disc overflow-auto rounded-md border bg-muted/40 py-2 pr-2 pl-6 font-mono text-xs select-text"
      >
        {entries.map((entry, index) => (
          <li key={index}>
            <PathText text={cleanupEntryText(entry)} />
          </li>
        ))}
      </ul>
    </div>
  );
}
