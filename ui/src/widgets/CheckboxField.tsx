import type { ReactNode } from "react";
import { cn } from "./cn";

// A check box with its label and, under the label, an explanation.
export function CheckboxField({
  id,
  checked,
  disabled = false,
  onCheckedChange,
  label,
  children,
}: {
  id: string;
  checked: boolean;
  disabled?: boolean;
  onCheckedChange: (checked: boolean) => void;
  label: string;
  children?: ReactNode;
}) {
  return (
    <div className="flex items-start gap-2.5">
      <input
        type="checkbox"
        id={id}
        checked={checked}
        disabled={disabled}
        onChange={(event) => onCheckedChange(event.target.checked)}
        className="mt-0.5 size-4 shrink-0 accent-primary disabled:cursor-not-allowed disabled:opacity-60"
      />
      <div className="flex min-w-0 flex-col gap-1">
        <label htmlFor={id} className={cn("text-sm leading-tight font-medium", disabled && "opacity-60")}>
          {label}
        </label>
        {children && <div className="text-[13px] text-muted-foreground">{children}</div>}
      </div>
    </div>
  );
}
