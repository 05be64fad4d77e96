import { type FormEvent, useState } from "react";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { SegmentedControl } from "../widgets/SegmentedControl";
import { runScan } from "../stores/app";
import { setSettings, useSettings } from "../stores/settings";
import { FolderField } from "./FolderField";
import { defaultHarnessFolder } from "./harnessFolder";
import type { FolderChoice } from "./wizard";

// Turns the Velorin code on again: re-wires the folder from before, or
// creates a new one. It cannot be closed while the core works.
export function TurnOnDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useT();
  const settings = useSettings();
  const storedPath = settings?.harnessPath ?? "";
  const [choice, setChoice] = useState<FolderChoice>(storedPath !== "" ? "reuse" : "new");
  const [folderText, setFolderText] = useState(defaultHarnessFolder);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [wasOpen, setWasOpen] = useState(open);
  // Every opening starts afresh.
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setChoice(storedPath !== "" ? "reuse" : "new");
      setFolderText(defaultHarnessFolder);
      setError(null);
    }
  }

  const reuse = choice === "reuse" && storedPath !== "";
  const blocked = busy || (!reuse && folderText.trim() === "");

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (blocked) return;
    setBusy(true);
    setError(null);
    try {
      setSettings(reuse ? await api.harnessEnable() : await api.harnessCreate(folderText.trim()));
      void runScan();
      onOpenChange(false);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogRoot open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <DialogContent showClose={!busy}>
        <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-4">
          <DialogHeader>
            <DialogTitle>{t("Turn on the Velorin code")}</DialogTitle>
            <DialogDescription>
              {reuse
                ? t("Velorin wires the folder you used before into Claude Code, Codex and OMP again.")
                : t(
                    "Velorin creates a new harness folder and wires it into Claude Code, Codex and OMP. It never adopts a folder that already holds files.",
                  )}
            </DialogDescription>
          </DialogHeader>
          {storedPath !== "" && (
            <SegmentedControl
              ariaLabel={t("Which folder")}
              value={choice}
              onChange={setChoice}
              options={[
                { value: "reuse", label: t("Use the folder from before") },
                { value: "new", label: t("Create a new folder") },
              ]}
            />
          )}
          {reuse ? (
            <p data-harness-path="" className="font-mono text-sm break-all select-text">
              {storedPath}
            </p>
          ) : (
            <FolderField
              id="harness-path"
              value={folderText}
              onChange={setFolderText}
              onError={setError}
              disabled={busy}
              required
            />
          )}
          <p className="text-sm text-muted-foreground">
            {t(
              "Velorin adds only a managed block to each agent's instruction file and links for the skills in the folder. Turning the code off removes just those.",
            )}
          </p>
          {error !== null && <ErrorCallout title={t("Could not turn the Velorin code on")} message={error} />}
          <DialogFooter>
            <Button variant="ghost" disabled={busy} onClick={() => onOpenChange(false)}>
              {t("Cancel")}
            </Button>
            <Button type="submit" variant="brand" disabled={blocked}>
              {t("Turn on")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </DialogRoot>
  );
}
