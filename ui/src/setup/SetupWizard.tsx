import { useState } from "react";
import { errorText } from "../api/errors";
import type { Settings } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { Spinner } from "../widgets/Spinner";
import { useApp } from "../stores/app";
import { openSetup } from "../stores/nav";
import { MigratePromptScreen } from "./MigratePromptScreen";
import {
  finishSetup,
  initialWizardState,
  saveSetupDone,
  stepLabels,
  type FolderChoice,
  type WizardMode,
  wizardSteps,
} from "./wizard";
import { WizardFrame } from "./WizardFrame";
import { AgentsStep, FolderStep, ReadyStep, SetupStep, SubscriptionsStep, WelcomeStep } from "./WizardSteps";

export function SetupWizard({
  settings,
  reusable,
  startOnCode,
}: {
  settings: Settings;
  reusable: boolean;
  startOnCode: boolean;
}) {
  const t = useT();
  const snapshot = useApp((state) => state.snapshot);
  const [start] = useState(() => initialWizardState(settings, reusable, startOnCode));
  const [step, setStep] = useState(start.step);
  const [mode, setMode] = useState<WizardMode>(start.mode);
  const [choice, setChoice] = useState<FolderChoice>(start.choice);
  const [folderText, setFolderText] = useState(start.folderText);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [created, setCreated] = useState<string | null>(null);

  if (created !== null) return <MigratePromptScreen folder={created} />;

  const steps = wizardSteps(mode, settings.velorinCode);
  // Turning the code on while finishing removes the folder step; the wizard
  // stays on its last step.
  const index = Math.min(step, steps.length - 1);
  const current = steps[index];
  const total = steps.length;

  const skip = async () => {
    setBusy(true);
    const saved = await saveSetupDone();
    setBusy(false);
    if (saved) openSetup(false);
  };

  const finish = async () => {
    setBusy(true);
    setError(null);
    try {
      const outcome = await finishSetup({ mode, choice, folderText }, settings.velorinCode);
      if (outcome.kind === "created") setCreated(outcome.folder);
      else if (outcome.kind === "done") openSetup(false);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const blocked = current === "folder" && choice === "new" && folderText.trim() === "";

  return (
    <WizardFrame
      header={
        <Button variant="ghost" size="sm" disabled={busy} onClick={() => void skip()}>
          {t("Skip for now")}
        </Button>
      }
    >
      <div
        className="flex shrink-0 flex-col gap-2 px-6"
        role="group"
        aria-label={t("Step {{current}} of {{total}}", { current: index + 1, total })}
      >
        <div className="flex gap-1" aria-hidden="true">
          {steps.map((name, at) => (
            <div key={name} className={cn("h-1 flex-1 rounded-full", at <= index ? "bg-velorin-red" : "bg-muted")} />
          ))}
        </div>
        <div data-progress="" className="text-xs text-muted-foreground">
          {`${index + 1} / ${total} · ${t(stepLabels[current])}`}
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        <div className="mx-auto max-w-[36rem] px-6 py-8">
          {current === "welcome" && <WelcomeStep />}
          {current === "setup" && <SetupStep mode={mode} onMode={setMode} settings={settings} />}
          {current === "folder" && (
            <FolderStep
              reusable={reusable}
              storedPath={settings.harnessPath}
              choice={choice}
              onChoice={setChoice}
              folderText={folderText}
              onFolderText={setFolderText}
              onError={setError}
            />
          )}
          {current === "folder" && error !== null && (
            <div className="mt-6">
              <ErrorCallout title={t("Could not finish the setup")} message={error} />
            </div>
          )}
          {current === "agents" && <AgentsStep snapshot={snapshot} />}
          {current === "subscriptions" && <SubscriptionsStep snapshot={snapshot} settings={settings} />}
          {current === "ready" && (
            <ReadyStep
              mode={mode}
              choice={choice}
              folderText={folderText}
              settings={settings}
              snapshot={snapshot}
              error={error}
            />
          )}
        </div>
      </div>
      <div className="flex shrink-0 items-center justify-between border-t px-6 py-3">
        <div>
          {index > 0 && (
            <Button variant="ghost" disabled={busy} onClick={() => setStep(index - 1)}>
              {t("Back")}
            </Button>
          )}
        </div>
        {current === "ready" ? (
          <Button variant="brand" disabled={busy} onClick={() => void finish()}>
            {busy && <Spinner />}
            {t("Start using Velorin")}
          </Button>
        ) : (
          <Button variant="brand" disabled={blocked} onClick={() => setStep(index + 1)}>
            {index === 0 ? t("Get started") : t("Continue")}
          </Button>
        )}
      </div>
    </WizardFrame>
  );
}
