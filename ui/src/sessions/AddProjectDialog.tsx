// Links a project folder: a known project of the scan, a typed path or one
// chosen in the system's folder chooser.
import { Folder, Plus } from "lucide-react";
import { type FormEvent, useState } from "react";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { Project, Space } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Field, Input, Label } from "../widgets/fields";
import { Spinner } from "../widgets/Spinner";
import { selectClass } from "./controls";

export interface AddProjectDialogProps {
  open: boolean;
  projects: readonly Project[];
  onOpenChange(open: boolean): void;
  onAdded(space: Space): void;
}

export function AddProjectDialog({ open, projects, onOpenChange, onAdded }: AddProjectDialogProps) {
  const t = useT();
  // Kept while the dialog is closed; emptied after a successful add.
  const [path, setPath] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const known = projects.findIndex((project) => project.path === path);

  const browse = async () => {
    setBusy(true);
    setError(null);
    try {
      const chosen = await api.pickFolder(t("Choose a project folder"));
      if (chosen !== null) setPath(chosen);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy || path.trim() === "") return;
    setBusy(true);
    setError(null);
    try {
      const space = await api.spacesAdd(path.trim());
      onAdded(space);
      setPath("");
      onOpenChange(false);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  // Escape, a click outside and the close button forget the error.
  const onRootChange = (next: boolean) => {
    if (busy) return;
    if (!next) setError(null);
    onOpenChange(next);
  };

  return (
    <DialogRoot open={open} onOpenChange={onRootChange}>
      <DialogContent className="max-w-[32rem] sm:max-w-[32rem]" showClose={!busy}>
        <form className="grid gap-4" onSubmit={submit}>
          <DialogHeader>
            <DialogTitle>{t("Add project")}</DialogTitle>
            <DialogDescription>
              {t(
                "Link a project folder. A Git repository also shows its branches and worktrees; any other folder works as it is. Its files stay where they are.",
              )}
            </DialogDescription>
          </DialogHeader>
          {projects.length > 0 && (
            <Field>
              <Label htmlFor="add-project-known">{t("Known project")}</Label>
              <select
                id="add-project-known"
                className={selectClass}
                disabled={busy}
                value={known < 0 ? "" : String(known)}
                onChange={(event) => setPath(event.target.value === "" ? "" : projects[Number(event.target.value)].path)}
              >
                <option value="">{t("Choose a folder or enter a path")}</option>
                {projects.map((project, index) => (
                  <option key={project.id} value={String(index)}>
                    {project.name}
                  </option>
                ))}
              </select>
            </Field>
          )}
          <Field>
            <Label htmlFor="add-project-path">{t("Project folder")}</Label>
            <div className="flex gap-2">
              <Input
                id="add-project-path"
                className="font-mono"
                placeholder={t("Absolute folder path")}
                required
                autoComplete="off"
                autoCorrect="off"
                autoCapitalize="off"
                spellCheck={false}
                // Read-only, not disabled, while the folder is checked: Enter
                // here keeps the keyboard for the answer, a bad path's error.
                readOnly={busy}
                value={path}
                onChange={(event) => setPath(event.target.value)}
              />
              <Button variant="outline" disabled={busy} onClick={() => void browse()}>
                <Folder />
                {t("Browse")}
              </Button>
            </div>
          </Field>
          {error !== null && <ErrorCallout title={t("Could not add project")} message={error} />}
          <DialogFooter>
            <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
              {t("Cancel")}
            </Button>
            <Button type="submit" variant="brand" disabled={busy || path.trim() === ""}>
              {busy ? <Spinner /> : <Plus />}
              {t("Add project")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </DialogRoot>
  );
}
