// The tool dialogs' frame (install, update): at most 42rem wide and 85 % of
// the window high, the body scrolling between header and footer; before the
// run, Cancel and the button that starts it, after, Close.
import { Download } from "lucide-react";
import type { ReactNode } from "react";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogRoot, DialogTitle } from "../widgets/DialogFrame";
import { StatusBadge } from "../widgets/status";

const toolDialogClass = "max-h-[85vh] grid-rows-[auto_minmax(0,1fr)_auto] sm:max-w-[42rem]!";
const toolDialogBodyClass = "flex min-h-0 flex-col gap-3 overflow-auto";

// What the install and update dialogs take.
export interface ToolDialogProps {
  host: HostRecord;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export interface ToolDialogFrameProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  // True until the run starts: the footer offers Cancel and `startLabel`.
  asking: boolean;
  startLabel: string;
  startDisabled: boolean;
  onStart: () => void;
  children: ReactNode;
}

export function ToolDialogFrame(props: ToolDialogFrameProps) {
  const t = useT();
  const close = () => props.onOpenChange(false);
  return (
    <DialogRoot open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className={toolDialogClass}>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description}</DialogDescription>
        </DialogHeader>
        <div className={toolDialogBodyClass}>{props.children}</div>
        <DialogFooter>
          {props.asking ? (
            <>
              <Button variant="ghost" onClick={close}>
                {t("Cancel")}
              </Button>
              <Button variant="brand" disabled={props.startDisabled} onClick={props.onStart}>
                <Download />
                {props.startLabel}
              </Button>
            </>
          ) : (
            <Button variant="outline" onClick={close}>
              {t("Close")}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </DialogRoot>
  );
}

// A finished run's outcome: its badge and the core's message, as text.
export function ToolRunOutcome({ ok, okText, failedText, message }: { ok: boolean; okText: string; failedText: string; message: string }) {
  return (
    <div className="flex flex-wrap items-center gap-2">
      <StatusBadge tone={ok ? "ok" : "critical"} text={ok ? okText : failedText} />
      <span className="text-sm select-text">{message}</span>
    </div>
  );
}
