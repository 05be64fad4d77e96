// Creates a session of an installed agent in a project's folder or one of
// its existing checkouts, and starts it.
import { Plus } from "lucide-react";
import { type FormEvent, type KeyboardEvent, useCallback, useRef, useState } from "react";
import { errorText } from "../api/errors";
import type { Host, Space } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../widgets/DialogFrame";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Field, Label, Textarea } from "../widgets/fields";
import { takesTyping } from "../widgets/keyboardHolder";
import { BrandMark } from "../widgets/marks";
import { Spinner } from "../widgets/Spinner";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { goTo } from "../stores/nav";
import { selectClass } from "./controls";
import { agentName, checkoutLabel, samePath, type WorktreeState } from "./sessionsModel";

export interface NewSessionDialogProps {
  space: Space;
  // The space's checkouts; undefined before the first answer.
  checkouts: WorktreeState | undefined;
  // The installed agents; null while there is no Snapshot.
  agents: Host[] | null;
  onClose(): void;
  onStart(agent: Host, cwd: string, prompt: string | null): Promise<void>;
}

// The checkout a git space starts in unless one is chosen: its own folder
// when that is an available checkout, else the first available one.
export function defaultFolder(space: Space, checkouts: WorktreeState | undefined): string {
  if (!space.git) return space.path;
  const available = checkouts?.worktrees.filter((worktree) => worktree.available) ?? [];
  return (available.find((worktree) => samePath(worktree.path, space.path)) ?? available[0])?.path ?? "";
}

// A key that types a character, not a shortcut. Space stays with the
// control it is pressed on (it opens a select's list).
function typesCharacter(event: KeyboardEvent): boolean {
  return [...event.key].length === 1 && event.key !== " " && !event.ctrlKey && !event.metaKey && !event.altKey;
}

// Keyed by the space (see the page), so its state starts fresh for each.
export function NewSessionDialog({ space, checkouts, agents, onClose, onStart }: NewSessionDialogProps) {
  const t = useT();
  // The user opens the dialog to type the prompt: the field has the focus
  // from the start. Shown only once the agents are known, after the dialog
  // opened, it takes the focus then, unless the user moved it to a field.
  const promptField = useRef<HTMLTextAreaElement | null>(null);
  const attachPrompt = useCallback((field: HTMLTextAreaElement | null) => {
    promptField.current = field;
    const active = document.activeElement;
    if (field && active && !takesTyping(active) && field.closest('[role="dialog"]')?.contains(active)) field.focus();
  }, []);
  const [chosenAgent, setChosenAgent] = useState<Host | null>(null);
  const [chosenFolder, setChosenFolder] = useState<string | null>(null);
  const [prompt, setPrompt] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const agent = chosenAgent !== null && agents?.includes(chosenAgent) ? chosenAgent : (agents?.[0] ?? null);
  const agentText = agent ? agentName(agent) : t("an agent");
  const folder = space.git ? (chosenFolder ?? defaultFolder(space, checkouts)) : space.path;
  const worktrees = checkouts?.worktrees ?? [];
  const anyAvailable = worktrees.some((worktree) => worktree.available);
  const canStart =
    agent !== null &&
    (!space.git ||
      (checkouts !== undefined &&
        checkouts.error === null &&
        worktrees.some((worktree) => worktree.available && worktree.path === folder)));
  const chosenWorktree = worktrees.find((worktree) => worktree.path === folder);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!canStart || busy || agent === null) return;
    setBusy(true);
    setError(null);
    try {
      await onStart(agent, folder, prompt.trim() === "" ? null : prompt);
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogRoot open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent className="max-w-[36rem] sm:max-w-[36rem]" showClose={!busy} initialFocus={promptField}>
        <form className="grid gap-4" onSubmit={submit}>
          <DialogHeader>
            <DialogTitle>{t("New session in {{name}}", { name: space.name })}</DialogTitle>
            <DialogDescription>
              {space.git
                ? t("Start {{agent}} in an existing checkout. No branch or worktree will be created.", { agent: agentText })
                : t("Start {{agent}} in this folder.", { agent: agentText })}
            </DialogDescription>
          </DialogHeader>

          {agents === null && (
            <div className="flex items-center gap-2 text-sm text-muted-foreground">
              <Spinner />
              {t("Checking which agents are installed…")}
            </div>
          )}
          {agents !== null && agents.length === 0 && (
            <p className="text-sm text-muted-foreground">
              {t("No agent is installed. Install Claude Code, Codex or OMP from the Agents page to start a session.")}
            </p>
          )}
          {agent !== null && agents !== null && (
            <>
              <Field>
                <Label htmlFor="new-session-agent">{t("Agent")}</Label>
                <div className="flex items-center gap-2">
                  <BrandMark host={agent} className="size-4" />
                  <select
                    id="new-session-agent"
                    className={selectClass}
                    disabled={busy}
                    value={agent}
                    onChange={(event) => setChosenAgent(event.target.value as Host)}
                    // A letter typed here would pick an agent by its name
                    // ("codex, fix the build"); it goes to the prompt instead,
                    // which takes the focus before the key is typed.
                    onKeyDown={(event) => {
                      if (typesCharacter(event)) promptField.current?.focus();
                    }}
                  >
                    {agents.map((host) => (
                      <option key={host} value={host}>
                        {agentName(host)}
                      </option>
                    ))}
                  </select>
                </div>
              </Field>
              {space.git ? (
                <Field>
                  <Label htmlFor="new-session-checkout">{t("Checkout")}</Label>
                  <select
                    id="new-session-checkout"
                    className={selectClass}
                    disabled={busy || !anyAvailable}
                    value={anyAvailable ? folder : ""}
                    onChange={(event) => setChosenFolder(event.target.value)}
                  >
                    {!anyAvailable && (
                      <option value="" disabled>
                        {checkouts ? t("No available checkouts") : t("Loading checkouts…")}
                      </option>
                    )}
                    {worktrees.map((worktree) => (
                      <option
                        key={worktree.path}
                        value={worktree.path}
                        disabled={!worktree.available}
                        title={worktree.prunable ?? worktree.path}
                      >
                        {worktree.isMain
                          ? `${checkoutLabel(worktree)} ${t("(main checkout)")}`
                          : checkoutLabel(worktree)}
                      </option>
                    ))}
                  </select>
                  {chosenWorktree && (
                    <TooltipLabel text={chosenWorktree.prunable ?? chosenWorktree.path}>
                      <span className="truncate font-mono text-xs text-muted-foreground select-text">
                        {chosenWorktree.path}
                      </span>
                    </TooltipLabel>
                  )}
                </Field>
              ) : (
                <Field>
                  <Label>{t("Folder")}</Label>
                  <span className="font-mono text-sm break-all select-text">{space.path}</span>
                </Field>
              )}
              {space.git && checkouts?.error && (
                <ErrorCallout title={t("Could not refresh checkouts")} message={checkouts.error} />
              )}
              {space.git && checkouts && checkouts.error === null && !anyAvailable && (
                <p className="text-sm text-muted-foreground">
                  {t("No existing checkout is available. Restore the repository folder before starting a session.")}
                </p>
              )}
              <Field>
                <Label htmlFor="new-session-prompt">
                  {t("First prompt")} <span className="font-normal text-muted-foreground">{t("(optional)")}</span>
                </Label>
                <Textarea
                  ref={attachPrompt}
                  id="new-session-prompt"
                  className="min-h-24"
                  disabled={busy}
                  placeholder={t("What would you like {{agent}} to do?", { agent: agentText })}
                  value={prompt}
                  onChange={(event) => setPrompt(event.target.value)}
                />
              </Field>
            </>
          )}

          {error !== null && <ErrorCallout title={t("Could not create session")} message={error} />}
          <DialogFooter>
            <Button variant="outline" disabled={busy} onClick={onClose}>
              {t("Cancel")}
            </Button>
            {agents !== null && agents.length === 0 ? (
              <Button
                variant="brand"
                onClick={() => {
                  onClose();
                  goTo("agents");
                }}
              >
                {t("Open Agents")}
              </Button>
            ) : (
              <Button type="submit" variant="brand" disabled={busy || !canStart}>
                {busy ? <Spinner /> : <Plus />}
                {t("Start session")}
              </Button>
            )}
          </DialogFooter>
        </form>
      </DialogContent>
    </DialogRoot>
  );
}
