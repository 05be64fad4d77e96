import { ArrowRight, Download } from "lucide-react";
import { useState } from "react";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../shell/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../shell/DialogFrame";
import { ErrorCallout } from "../shell/ErrorCallout";
import { Spinner } from "../shell/Spinner";
import { StatusBadge } from "../shell/status";
import { runToolUpdate, useApp } from "../stores/app";
import { toolDialogBodyClass, toolDialogClass } from "./dialogFrame";
import { installMethodLabels } from "./labels";
import { LogButtons } from "./LogButtons";
import { useStartedFlag } from "./startedFlag";

// Shown while an update runs or while one is available and can be run.
export const showsUpdateButton = (host: HostRecord, updating: boolean): boolean =>
  updating || (host.tool.updateAvailable && host.tool.canUpdate);

// The button and its dialog; the dialog stays mounted when the button goes,
// so a finished update still shows its result.
export function UpdateButton({ host }: { host: HostRecord }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const updating = useApp((state) => state.updates[host.host]?.running ?? false);
  return (
    <>
      {showsUpdateButton(host, updating) && (
        <Button variant="outline" size="sm" onClick={() => setOpen(true)}>
          {updating ? <Spinner /> : <Download />}
          {updating ? t("Updating") : t("Update")}
        </Button>
      )}
      <UpdateDialog host={host} open={open} onOpenChange={setOpen} />
    </>
  );
}

export function UpdateDialog({
  host,
  open,
  onOpenChange,
}: {
  host: HostRecord;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const t = useT();
  const run = useApp((state) => state.updates[host.host]);
  const running = run?.running ?? false;
  const [started, start] = useStartedFlag(open, running);
  const { tool } = host;

  let body;
  if (!started) {
    body = (
      <div className="flex items-center justify-center gap-3 py-4 font-mono text-lg">
        <span>{tool.version ?? "?"}</span>
        <ArrowRight className="size-5 text-muted-foreground" />
        <span className="text-info">{tool.latest ?? t("latest")}</span>
      </div>
    );
  } else if (run?.error !== undefined && !running) {
    body = <ErrorCallout title={t("Could not run the update")} message={run.error} />;
  } else if (run?.result !== undefined && !running) {
    body = (
      <div className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <StatusBadge tone={run.result.ok ? "ok" : "critical"} text={run.result.ok ? t("Updated") : t("Update failed")} />
          <span className="text-sm select-text">{run.result.message}</span>
        </div>
        {run.result.logPath !== null && <LogButtons path={run.result.logPath} onOpen={() => onOpenChange(false)} />}
      </div>
    );
  } else {
    body = (
      <div className="flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner />
        {t("Updating · safe to close")}
      </div>
    );
  }

  return (
    <DialogRoot open={open} onOpenChange={onOpenChange}>
      <DialogContent className={toolDialogClass}>
        <DialogHeader>
          <DialogTitle>{t("Update {{name}}", { name: host.label })}</DialogTitle>
          <DialogDescription>{t(installMethodLabels[tool.installMethod])}</DialogDescription>
        </DialogHeader>
        <div className={toolDialogBodyClass}>{body}</div>
        <DialogFooter>
          {started ? (
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              {t("Close")}
            </Button>
          ) : (
            <>
              <Button variant="ghost" onClick={() => onOpenChange(false)}>
                {t("Cancel")}
              </Button>
              <Button
                variant="brand"
                disabled={running || !tool.canUpdate}
                onClick={() => {
                  start();
                  void runToolUpdate(host.host);
                }}
              >
                <Download />
                {t("Update")}
              </Button>
            </>
          )}
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
