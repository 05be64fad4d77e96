import { Copy } from "lucide-react";
import { useState } from "react";
import { clipboard } from "../api/desktop";
import { errorText } from "../api/errors";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { HostMark } from "../widgets/marks";
import { useApp } from "../stores/app";
import { openSessionLaunch, openSetup } from "../stores/nav";
import { saveSetupDone } from "./wizard";
import { WizardFrame } from "./WizardFrame";

// The wizard's last screen after a new harness folder was made: a prompt
// that has the user's own agent move an older setup in. Every way out
// records that setup is done.
export function MigratePromptScreen({ folder }: { folder: string }) {
  const t = useT();
  const snapshot = useApp((state) => state.snapshot);
  const [copied, setCopied] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const installed: HostRecord[] = snapshot?.hosts.filter((host) => host.tool.executable !== null) ?? [];
  const prompt = t(
    "Use the migrate-to-velorin skill to move my current Claude Code, Codex and OMP instructions, skills and subagents into my Velorin harness folder at {{folder}}. First show me what you find, and ask me before you remove or change anything.",
    { folder },
  );

  const leave = async (then?: () => void) => {
    setBusy(true);
    const saved = await saveSetupDone();
    setBusy(false);
    if (!saved) return;
    openSetup(false);
    then?.();
  };

  const copy = () => {
    clipboard
      .writeText(prompt)
      .then(() => {
        setCopied(true);
        setCopyError(null);
      })
      .catch((error: unknown) => setCopyError(errorText(error)));
  };

  return (
    <WizardFrame>
      <div className="min-h-0 flex-1 overflow-auto">
        <div className="mx-auto flex max-w-[36rem] flex-col gap-6 px-6 py-8">
          <div className="flex flex-col gap-1">
            <h2 className="text-xl font-semibold tracking-tight">{t("Your harness folder is ready")}</h2>
            <p className="text-sm text-muted-foreground">
              {t(
                "Do you already have instructions, skills or subagents in Claude Code, Codex or OMP? Your own agent can bring them into the new folder. Paste this prompt in a new session of any of your agents. It asks before it changes anything.",
              )}
            </p>
          </div>
          <p data-migrate-prompt="" className="rounded-md bg-muted p-3 text-sm select-text">
            {prompt}
          </p>
          {installed.length > 0 && (
            <div className="flex flex-col gap-2">
              <p className="text-sm">{t("Start it now, in a session in the new folder:")}</p>
              <div className="flex flex-wrap gap-2">
                {installed.map((host) => (
                  <Button
                    key={host.host}
                    variant="brand"
                    disabled={busy}
                    onClick={() =>
                      void leave(() => openSessionLaunch({ agent: host.host, path: folder, prompt }))
                    }
                  >
                    <HostMark host={host.host} size="xs" />
                    {t("Start in {{agent}}", { agent: host.label })}
                  </Button>
                ))}
              </div>
            </div>
          )}
          <div className="flex flex-wrap items-center gap-3">
            <Button variant="outline" onClick={copy}>
              <Copy />
              {copied ? t("Copied") : t("Copy the prompt")}
            </Button>
            <span className="text-sm text-muted-foreground">
              {t("You can do this later: the migrate-to-velorin skill stays in the folder.")}
            </span>
          </div>
          {copyError !== null && <ErrorCallout title={t("Could not copy")} message={copyError} />}
        </div>
      </div>
      <div className="flex shrink-0 justify-end border-t px-6 py-3">
        <Button variant={installed.length === 0 ? "brand" : "outline"} disabled={busy} onClick={() => void leave()}>
          {copied ? t("Done") : t("Not now")}
        </Button>
      </div>
    </WizardFrame>
  );
}
