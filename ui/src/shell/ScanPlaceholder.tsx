// What a page that needs a Snapshot shows while none is held: progress while
// the last scan loads or a scan runs, else the way to run the first scan.
import { ScanSearch } from "lucide-react";
import { useT } from "../i18n/i18n";
import { runScan, useApp } from "../stores/app";
import { Button } from "../widgets/Button";
import { EmptyState } from "../widgets/PageFrame";
import { Spinner } from "../widgets/Spinner";

export function ScanPlaceholder() {
  const t = useT();
  const loaded = useApp((s) => s.loaded);
  const scanning = useApp((s) => s.scanning);
  if (!loaded || scanning) {
    return (
      <EmptyState
        icon={<Spinner />}
        title={loaded ? t("Scanning this machine") : t("Loading the last scan")}
        description={loaded ? t("Reading what Claude Code, Codex and OMP load. This takes a few seconds.") : undefined}
      />
    );
  }
  return (
    <EmptyState
      icon={<ScanSearch />}
      title={t("Velorin has not scanned this machine yet")}
      description={t("A scan reads what Claude Code, Codex and OMP load and finds what needs your review.")}
    >
      <Button variant="brand" onClick={() => void runScan()}>
        {t("Scan now")}
      </Button>
    </EmptyState>
  );
}
