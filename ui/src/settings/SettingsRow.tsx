// The rows the Settings sections are made of: a title, an optional hint
// under it, an optional control on the right and optional content below.
import type { ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { Switch } from "../widgets/Switch";

export function SettingsCard({ children }: { children: ReactNode }) {
  return <div className="flex flex-col divide-y rounded-lg border bg-card text-card-foreground">{children}</div>;
}

export function SettingsRow({
  title,
  hint,
  control,
  htmlFor,
  children,
}: {
  title: ReactNode;
  hint?: ReactNode;
  control?: ReactNode;
  // The id of the control the title labels.
  htmlFor?: string;
  children?: ReactNode;
}) {
  const Title = htmlFor ? "label" : "div";
  return (
    <div className="flex flex-col gap-3 px-4 py-3">
      <div className="flex items-center gap-4">
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <Title htmlFor={htmlFor} className="text-sm font-medium">
            {title}
          </Title>
          {hint !== undefined && hint !== null && (
            <div className="text-[13px] break-words text-muted-foreground">{hint}</div>
          )}
        </div>
        {control && <div className="flex shrink-0 items-center gap-2">{control}</div>}
      </div>
      {children}
    </div>
  );
}

// A row with a switch and "On" or "Off" beside it.
export function SwitchRow({
  id,
  title,
  hint,
  checked,
  onCheckedChange,
  disabled = false,
}: {
  id: string;
  title: ReactNode;
  hint?: ReactNode;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  const t = useT();
  return (
    <SettingsRow
      title={title}
      hint={hint}
      htmlFor={id}
      control={
        <>
          <span className={cn("text-xs text-muted-foreground", disabled && "opacity-50")}>
            {checked ? t("On") : t("Off")}
          </span>
          <Switch id={id} checked={checked} onCheckedChange={onCheckedChange} disabled={disabled} />
        </>
      }
    />
  );
}
