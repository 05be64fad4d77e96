// The dialog of Velorin's own update: what it brings, the download's
// progress while it installs, and a failed installation's error. It cannot
// be closed while the installation runs.
import type { DownloadProgress } from "../api/records";
import { type t as translate, useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import {
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogRoot,
  DialogTitle,
} from "../widgets/DialogFrame";
import {
  formatMegabytes,
  installAppUpdateNow,
  progressPercent,
  setUpdateDialogOpen,
  useAppUpdate,
} from "../stores/appUpdate";

// The line under the bar, by the first rule that applies.
export function progressLine(progress: DownloadProgress | null, t: typeof translate): string {
  if (!progress) return t("Starting the download…");
  const { downloaded, total } = progress;
  if (total !== null && downloaded >= total) return t("Installing…");
  if (total) return t("Downloading {{done}} of {{total}}", { done: formatMegabytes(downloaded), total: formatMegabytes(total) });
  return t("Downloading {{done}}", { done: formatMegabytes(downloaded) });
}

export function AppUpdateDialog() {
  const t = useT();
  const available = useAppUpdate((s) => s.available);
  const open = useAppUpdate((s) => s.dialogOpen);
  const installing = useAppUpdate((s) => s.installing);
  const progress = useAppUpdate((s) => s.progress);
  const error = useAppUpdate((s) => s.error);
  if (!available) return null;
  const percent = progressPercent(progress);

  return (
    <DialogRoot open={open} onOpenChange={setUpdateDialogOpen}>
      <DialogContent className="sm:max-w-[32rem]" showClose={!installing}>
        <DialogHeader>
          <DialogTitle>{t("Update to Velorin {{version}}", { version: available.version })}</DialogTitle>
          <DialogDescription>
            {t("You have {{version}}. Installing restarts Velorin and ends its open terminal sessions.", {
              version: available.currentVersion,
            })}
          </DialogDescription>
        </DialogHeader>
        {available.notes && (
          // Release notes are drawn as text, never as markup.
          <div
            data-testid="update-notes"
            className="max-h-[18rem] overflow-auto rounded-md border bg-muted/40 p-3 text-xs break-words whitespace-pre-wrap select-text"
          >
            {available.notes}
          </div>
        )}
        {installing && (
          <div className="flex flex-col gap-1.5">
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(percent)}
              className="h-1 w-full overflow-hidden rounded-full bg-muted"
            >
              <div className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
            </div>
            <div className="text-xs text-muted-foreground">{progressLine(progress, t)}</div>
          </div>
        )}
        {error && <div data-testid="update-error" className="text-xs break-words text-destructive select-text">{error}</div>}
        <DialogFooter>
          <Button variant="outline" disabled={installing} onClick={() => setUpdateDialogOpen(false)}>
            {t("Later")}
          </Button>
          <Button variant="brand" disabled={installing} onClick={() => void installAppUpdateNow()}>
            {t("Install and restart")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
