import { ArrowRight, Download } from "lucide-react";
import { useState } from "react";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Spinner } from "../widgets/Spinner";
import { runToolUpdate, useApp } from "../stores/app";
import { installMethodLabels } from "./labels";
import { LogButtons } from "./LogButtons";
import { useStartedFlag } from "./startedFlag";
import { ToolDialogFrame, type ToolDialogProps, ToolRunOutcome } from "./ToolDialogFrame";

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

export function UpdateDialog({ host, open, onOpenChange }: ToolDialogProps) {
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
        <ToolRunOutcome
          ok={run.result.ok}
          okText={t("Updated")}
          failedText={t("Update failed")}
          message={run.result.message}
        />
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
    <ToolDialogFrame
      open={open}
      onOpenChange={onOpenChange}
      title={t("Update {{name}}", { name: host.label })}
      description={t(installMethodLabels[tool.installMethod])}
      asking={!started}
      startLabel={t("Update")}
      startDisabled={running || !tool.canUpdate}
      onStart={() => {
        start();
        void runToolUpdate(host.host);
      }}
    >
      {body}
    </ToolDialogFrame>
  );
}
