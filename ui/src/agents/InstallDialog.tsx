import { Download } from "lucide-react";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Spinner } from "../widgets/Spinner";
import { runToolInstall, useApp } from "../stores/app";
import { InstallLog } from "./InstallLog";
import { vendorNames } from "./labels";
import { LogButtons } from "./LogButtons";
import { SignInHint } from "./SignInStatus";
import { useStartedFlag } from "./startedFlag";
import { ToolDialogFrame, type ToolDialogProps, ToolRunOutcome } from "./ToolDialogFrame";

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
export function InstallDialog({ host, open, onOpenChange }: ToolDialogProps) {
  const t = useT();
  const run = useApp((state) => state.installs[host.host]);
  const running = run?.running ?? false;
  const [started, start] = useStartedFlag(open, running);
  const asking = !started || run === undefined;
  const command = host.tool.installCommand;

  return (
    <ToolDialogFrame
      open={open}
      onOpenChange={onOpenChange}
      title={t("Install {{name}}", { name: host.label })}
      description={t("{{vendor}}'s official installer", { vendor: vendorNames[host.host] })}
      asking={asking}
      startLabel={t("Install")}
      startDisabled={command === null}
      onStart={() => {
        start();
        void runToolInstall(host.host);
      }}
    >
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
              <ToolRunOutcome
                ok={run.result.ok}
                okText={t("Installed")}
                failedText={t("Install failed")}
                message={run.result.message}
              />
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
    </ToolDialogFrame>
  );
}
