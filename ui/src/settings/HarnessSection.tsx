// "Velorin code": the harness switch, the harness folder and the
// connection with the agents.
import { useState } from "react";
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { Settings, SyncStatus } from "../api/records";
import { revealPath } from "../api/reveal";
import { t, useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { SectionFrame } from "../widgets/PageFrame";
import { Spinner } from "../widgets/Spinner";
import { turnOffHarnessCode, turnOnHarnessCode } from "../stores/harnessSwitch";
import { runScan, useApp } from "../stores/app";
import { setSettings } from "../stores/settings";
import { SettingsCard, SettingsRow, SwitchRow } from "./SettingsRow";

// The connection hint; without a Snapshot the wiring counts as current.
export function connectionHint(sync: SyncStatus | null | undefined): string {
  if (sync?.error) return t("Not connected: {{error}}", { error: sync.error });
  if (sync && !sync.ok) {
    return sync.drift.length === 1
      ? t("Velorin cannot bring one thing in line by itself. Review shows what and why.")
      : t("Velorin cannot bring {{count}} things in line by itself. Review shows what and why.", {
          count: sync.drift.length,
        });
  }
  return t(
    "Up to date. Velorin keeps your agents in line with the folder by itself: a change in the folder reaches them within seconds.",
  );
}

function ConnectionRow() {
  const t = useT();
  const sync = useApp((s) => s.snapshot?.velorin.sync);
  const [busy, setBusy] = useState(false);

  const connect = async () => {
    setBusy(true);
    try {
      setSettings(await api.harnessEnable());
      void runScan();
      toast.success(t("Your agents are up to date with the harness folder"));
    } catch (error) {
      toast.error(t("Could not connect the harness folder"), { description: errorText(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsRow
      title={t("Connection with your agents")}
      hint={connectionHint(sync)}
      control={
        <Button variant="outline" size="sm" disabled={busy} onClick={() => void connect()}>
          {busy && <Spinner />}
          {t("Connect now")}
        </Button>
      }
    />
  );
}

export function HarnessSection({ settings }: { settings: Settings }) {
  const t = useT();
  return (
    <SectionFrame
      title={t("Velorin code")}
      description={t("Turning it off takes only Velorin's blocks and links out of your agents. The folder stays.")}
    >
      <SettingsCard>
        <SwitchRow
          id="velorin-code"
          title={t("Use the Velorin code")}
          hint={t(
            "Keep a harness folder in Velorin's format, wired into Claude Code, Codex and OMP, and review what they load",
          )}
          checked={settings.velorinCode}
          onCheckedChange={(on) => void (on ? turnOnHarnessCode() : turnOffHarnessCode())}
        />
        {settings.velorinCode && (
          <SettingsRow
            title={t("Harness folder")}
            hint={<span className="font-mono text-xs select-text">{settings.harnessPath}</span>}
            control={
              <Button variant="outline" size="sm" onClick={() => void revealPath(settings.harnessPath)}>
                {t("Reveal")}
              </Button>
            }
          />
        )}
        {settings.velorinCode && <ConnectionRow />}
      </SettingsCard>
    </SectionFrame>
  );
}
