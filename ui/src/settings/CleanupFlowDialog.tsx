// The flow both clean-up dialogs (clean the harness, uninstall) follow:
// choose, review the core's plan, confirm after a count-down, then show the
// report. Each dialog gives only what differs: its choices, the calls they
// make and its texts.
import { type ReactNode, useState } from "react";
import { api } from "../api/api";
import type { CleanupEntry, CleanupReport } from "../api/records";
import { useT } from "../i18n/i18n";
import { useSettings } from "../stores/settings";
import { Button } from "../widgets/Button";
import type { PlanFlags } from "./cleanupFlags";
import { ChooseStageButtons, CleanupDialogFrame, CountdownButton, useBusyCall } from "./CleanupDialogParts";
import { CleanupPlanList } from "./CleanupPlanList";
import { CleanupReportView } from "./CleanupReportView";
import { useCountdown } from "./useCountdown";

export interface CleanupFlowDialogProps<C> {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  // Said under the title; `reportDescription` replaces it once the report
  // ends the flow.
  description: string;
  reportDescription?: string;
  errorTitle: string;
  // The destructive button's text.
  confirmLabel: string;
  defaults: C;
  planFlags: (choices: C, hasHarnessPath: boolean) => PlanFlags;
  // Runs the clean-up; its report is shown.
  runCleanup: (choices: C) => Promise<CleanupReport>;
  // The choosing stage's fields.
  // `harnessPath` is empty when the settings name no harness folder.
  renderChoices: (choices: C, choose: (change: Partial<C>) => void, harnessPath: string) => ReactNode;
  // A report means the run failed somewhere (a clean uninstall quits and
  // never replies): it is shown under the plan with the confirmation to try
  // again, and the dialog keeps its plan and report while closed. Otherwise
  // the report ends the flow and a closed dialog starts over.
  reportIsFailure?: boolean;
  // Whether the confirmation needs something in the plan: a clean-up with
  // nothing to remove does nothing.
  confirmNeedsEntries?: boolean;
}

export function CleanupFlowDialog<C>(props: CleanupFlowDialogProps<C>) {
  const t = useT();
  const { open, onOpenChange, reportIsFailure = false } = props;
  const harnessPath = useSettings()?.harnessPath ?? "";
  // The choices outlive a closed dialog while the Settings page is open.
  const [choices, setChoices] = useState<C>(props.defaults);
  const [plan, setPlan] = useState<CleanupEntry[] | null>(null);
  const [report, setReport] = useState<CleanupReport | null>(null);
  const { busy, error, setError, run } = useBusyCall();
  const left = useCountdown(open && plan !== null);

  const changeOpen = (next: boolean) => {
    if (!next && busy) return;
    if (!next) {
      if (!reportIsFailure) {
        setPlan(null);
        setReport(null);
      }
      setError(null);
    }
    onOpenChange(next);
  };

  const review = () =>
    run(async () => {
      const f = props.planFlags(choices, harnessPath !== "");
      setPlan(await api.cleanupPlan(f.harness, f.codexSettings, f.instructionFiles, f.trashFolder, f.registrations, f.appData));
    });

  const confirm = () =>
    run(async () => {
      setReport(await props.runCleanup(choices));
    });

  const choose = (change: Partial<C>) => setChoices((c) => ({ ...c, ...change }));

  let body;
  let buttons;
  if (report && !reportIsFailure) {
    body = <CleanupReportView report={report} />;
    buttons = <Button onClick={() => changeOpen(false)}>{t("Close")}</Button>;
  } else if (plan) {
    body = report ? (
      <div className="flex flex-col gap-4">
        <CleanupPlanList entries={plan} />
        <CleanupReportView report={report} />
      </div>
    ) : (
      <CleanupPlanList entries={plan} />
    );
    buttons = (
      <>
        {report ? (
          <Button variant="outline" disabled={busy} onClick={() => changeOpen(false)}>
            {t("Cancel")}
          </Button>
        ) : (
          <Button
            variant="outline"
            disabled={busy}
            onClick={() => {
              setPlan(null);
              setError(null);
            }}
          >
            {t("Back")}
          </Button>
        )}
        <CountdownButton
          label={props.confirmLabel}
          left={left}
          busy={busy}
          disabled={props.confirmNeedsEntries === true && plan.length === 0}
          onClick={() => void confirm()}
        />
      </>
    );
  } else {
    body = props.renderChoices(choices, choose, harnessPath);
    buttons = <ChooseStageButtons busy={busy} onCancel={() => changeOpen(false)} onReview={() => void review()} />;
  }

  return (
    <CleanupDialogFrame
      open={open}
      onOpenChange={changeOpen}
      busy={busy}
      title={props.title}
      description={report && !reportIsFailure && props.reportDescription ? props.reportDescription : props.description}
      error={error}
      errorTitle={props.errorTitle}
      buttons={buttons}
    >
      {body}
    </CleanupDialogFrame>
  );
}
