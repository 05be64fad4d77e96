// "Advanced": the scan interval and the project roots.
import { X } from "lucide-react";
import { type FormEvent, useEffect, useState } from "react";
import { toast } from "sonner";
import type { Settings } from "../api/records";
import { t, useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { Input } from "../widgets/fields";
import { SectionFrame } from "../widgets/PageFrame";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { runScan } from "../stores/app";
import { settingsStore, updateSettings } from "../stores/settings";
import { parseScanInterval, scanIntervalChanged } from "./scanInterval";
import { SettingsCard, SettingsRow } from "./SettingsRow";

function ScanIntervalRow({ stored }: { stored: number }) {
  const t = useT();
  const [text, setText] = useState(String(stored));
  useEffect(() => setText(String(stored)), [stored]);
  const changed = scanIntervalChanged(text, stored);

  const save = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!changed) return;
    const minutes = parseScanInterval(text);
    if (minutes === null) {
      toast.error(t("Whole minutes, 1 or more"));
      return;
    }
    // The core clamps the value; the field then shows what it stored, also
    // when that is the value it held before.
    if (await updateSettings((s) => ({ ...s, scanIntervalMinutes: minutes }))) {
      const now = settingsStore.get().settings?.scanIntervalMinutes;
      if (now !== undefined) setText(String(now));
    }
  };

  return (
    <SettingsRow
      title={t("Scan interval")}
      hint={t("Minutes between background scans")}
      htmlFor="scan-interval"
      control={
        <form className="flex items-center gap-2" onSubmit={(event) => void save(event)}>
          <Input
            id="scan-interval"
            inputMode="numeric"
            className="w-20"
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
          <Button type="submit" variant="outline" size="sm" disabled={!changed}>
            {t("Save")}
          </Button>
        </form>
      }
    />
  );
}

// Adds a root unless the list holds it already; true once it is stored.
export async function addRoot(text: string): Promise<boolean> {
  const root = text.trim();
  const held = settingsStore.get().settings;
  if (!root || !held) return false;
  if (held.roots.includes(root)) {
    toast.info(t("Already in the list"));
    return false;
  }
  if (!(await updateSettings((s) => ({ ...s, roots: [...s.roots, root] })))) return false;
  void runScan();
  return true;
}

export async function removeRoot(root: string): Promise<void> {
  if (await updateSettings((s) => ({ ...s, roots: s.roots.filter((r) => r !== root) }))) void runScan();
}

function RootsRow({ roots }: { roots: string[] }) {
  const t = useT();
  const [text, setText] = useState("");

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (await addRoot(text)) setText("");
  };

  return (
    <SettingsRow title={t("Project roots")} hint={t("Folders searched three levels deep for projects")} htmlFor="root-path">
      {roots.length === 0 ? (
        <div className="text-[13px] text-muted-foreground">{t("No roots yet. Add a folder that holds your projects.")}</div>
      ) : (
        <ul className="flex flex-col gap-1">
          {roots.map((root) => (
            <li key={root} className="flex items-center gap-2 rounded-md bg-muted/50 py-1 pr-1 pl-2.5">
              <span className="min-w-0 flex-1 truncate font-mono text-xs select-text">{root}</span>
              <TooltipLabel text={t("Stop scanning this folder")}>
                <Button
                  variant="ghost"
                  size="icon-xs"
                  aria-label={t("Remove {{path}} from project roots", { path: root })}
                  onClick={() => void removeRoot(root)}
                >
                  <X />
                </Button>
              </TooltipLabel>
            </li>
          ))}
        </ul>
      )}
      <form className="flex items-center gap-2" onSubmit={(event) => void add(event)}>
        <Input
          id="root-path"
          placeholder={t("Folder path")}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <Button type="submit" variant="outline" size="sm" disabled={text.trim() === ""}>
          {t("Add")}
        </Button>
      </form>
    </SettingsRow>
  );
}

export function AdvancedSection({ settings }: { settings: Settings }) {
  const t = useT();
  return (
    <SectionFrame
      title={t("Advanced")}
      description={t("How often Velorin checks this machine, and where it looks for your projects.")}
    >
      <SettingsCard>
        <ScanIntervalRow stored={settings.scanIntervalMinutes} />
        {settings.velorinCode && <RootsRow roots={settings.roots} />}
      </SettingsCard>
    </SectionFrame>
  );
}
