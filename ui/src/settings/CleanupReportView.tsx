// What a clean-up did, and what it could not do.
import type { CleanupReport } from "../api/records";
import { useT } from "../i18n/i18n";
import { ErrorCallout } from "../widgets/ErrorCallout";

export function CleanupReportView({ report }: { report: CleanupReport }) {
  const t = useT();
  const empty = report.done.length === 0 && report.failed.length === 0;
  return (
    <div className="flex flex-col gap-3">
      {empty && <p className="text-sm text-muted-foreground">{t("There was nothing to clean.")}</p>}
      {report.done.length > 0 && (
        <ul data-cleanup-done className="list-disc pl-5 text-sm select-text">
          {report.done.map((text, index) => (
            <li key={index}>{text}</li>
          ))}
        </ul>
      )}
      {report.failed.length > 0 && (
        <ErrorCallout title={t("Some steps did not finish")} message={report.failed.join("\n")} />
      )}
    </div>
  );
}
