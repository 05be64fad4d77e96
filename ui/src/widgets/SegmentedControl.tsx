import type { LucideIcon } from "lucide-react";
import { cn } from "./cn";

export interface SegmentOption<V extends string> {
  value: V;
  label: string;
  icon?: LucideIcon;
  count?: number;
  ariaLabel?: string;
}

// A single choice of small outlined buttons without gaps. Choosing the
// selected option again changes nothing, so the group never empties.
export function SegmentedControl<V extends string>({
  value,
  onChange,
  options,
  ariaLabel,
}: {
  value: V;
  onChange: (value: V) => void;
  options: readonly SegmentOption<V>[];
  ariaLabel: string;
}) {
  return (
    <div role="radiogroup" aria-label={ariaLabel} className="flex flex-wrap">
      {options.map((option) => {
        const selected = option.value === value;
        const Icon = option.icon;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={selected}
            aria-label={option.ariaLabel}
            onClick={() => {
              if (!selected) onChange(option.value);
            }}
            className={cn(
              "-ml-px inline-flex h-7 items-center gap-1.5 border px-2.5 text-xs first:ml-0 first:rounded-l-md last:rounded-r-md",
              selected ? "z-10 bg-accent text-accent-foreground" : "bg-background hover:bg-accent/60",
            )}
          >
            {Icon && <Icon className="size-3.5" />}
            <span>{option.label}</span>
            {option.count !== undefined && (
              <span className="font-mono text-muted-foreground">{option.count}</span>
            )}
          </button>
        );
      })}
    </div>
  );
}
