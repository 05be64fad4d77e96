import { Download } from "lucide-react";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../shell/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../shell/DialogFrame";
import { ErrorCallout } from "../shell/ErrorCallout";
import { Spinner } from "../shell/Spinner";
import { StatusBadge } from "../shell/status";
import { runToolInstall, useApp } from "../stores/app";
import { toolDialogBodyClass, toolDialogClass } from "./dialogFrame";
import { InstallLog } from "./InstallLog";
import { vendorNames } from "./labels";
import { LogButtons } from "./LogButtons";
import { SignInHint } from "./SignInStatus";
import { useStartedFlag } from "./startedFlag";

export function InstallButton({ host, onOpen }: { host: HostRecord; onOpen: () => void }) {
  const t = useT();
  const installing = useApp((state) => state.installs[host.host]?.running ?? false);
  return (
    <Button variant="brand" size="sm" onClick={onOpen}>
      {installing ? <Spinner /> : <Download />}
      {installing ? t("Installing") : t("Install")}
    </Button>
  );
}

// The installer's command is shown exactly as the core runs it; its output
// and messages are drawn as text.
export function InstallDialog({
  host,
  open,
  onOpenChange,
}: {
  host: HostRecord;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const t = useT();
  const run = useApp((state) => state.installs[host.host]);
  const running = run?.running ?? false;
  const [started, start] = useStartedFlag(open, running);
  const asking = !started || run === undefined;
  const command = host.tool.installCommand;

  return (
    <DialogRoot open={open} onOpenChange={onOpenChange}>
      <DialogContent className={toolDialogClass}>
        <DialogHeader>
          <DialogTitle>{t("Install {{name}}", { name: host.label })}</DialogTitle>
          <DialogDescription>{t("{{vendor}}'s official installer", { vendor: vendorNames[host.host] })}</DialogDescription>
        </DialogHeader>
        <div className={toolDialogBodyClass}>
          {asking ? (
            <>
              <p className="text-sm">
                {t("Velorin runs this command for your user, without admin rights, and shows what it prints.")}
              </p>
              {command !== null && (
                <pre
                  data-install-command=""
                  className="rounded-md bg-muted p-2 font-mono text-xs break-all whitespace-pre-wrap select-text"
                >
                  {command}
                </pre>
              )}
            </>
          ) : (
            <>
              {running ? (
                <div className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Spinner />
                  {t("Installing · safe to close")}
                </div>
              ) : run.error !== undefined ? (
                <ErrorCallout title={t("Could not run the installer")} message={run.error} />
              ) : (
                run.result !== undefined && (
                  <div className="flex flex-wrap items-center gap-2">
                    <StatusBadge
                      tone={run.result.ok ? "ok" : "critical"}
                      text={run.result.ok ? t("Installed") : t("Install failed")}
                    />
                    <span className="text-sm select-text">{run.result.message}</span>
                  </div>
                )
              )}
              <InstallLog lines={run.lines} />
              {!running && run.result !== undefined && (
                <>
                  {run.result.ok && (
                    <p className="text-sm">
                      {t("Next, sign in:")} <SignInHint host={host.host} />
                    </p>
                  )}
                  {run.result.logPath !== null && (
                    <LogButtons path={run.result.logPath} onOpen={() => onOpenChange(false)} />
                  )}
                </>
              )}
            </>
          )}
        </div>
        <DialogFooter>
          {asking ? (
            <>
              <Button variant="ghost" onClick={() => onOpenChange(false)}>
                {t("Cancel")}
              </Button>
              <Button
                variant="brand"
                disabled={command === null}
                onClick={() => {
                  start();
                  void runToolInstall(host.host);
                }}
              >
                <Download />
                {t("Install")}
              </Button>
            </>
          ) : (
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              {t("Close")}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}
