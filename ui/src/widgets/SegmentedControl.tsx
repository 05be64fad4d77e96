import type { LucideIcon } from "lucide-react";
import type { KeyboardEvent } from "react";
import { cn } from "./cn";
import { arrowStep } from "./arrowKeys";

export interface SegmentOption<V extends string> {
  value: V;
  label: string;
  icon?: LucideIcon;
  count?: number;
  ariaLabel?: string;
}

// A single choice of small outlined buttons without gaps. Choosing the
// selected option again changes nothing, so the group never empties. As a
// radio group it is one stop for Tab (the chosen option); the arrow keys
// move the choice, and the keyboard with it.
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
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const at = options.findIndex((option) => option.value === value);
    const to = arrowStep(event.key, at, options.length);
    if (to === null) return;
    event.preventDefault();
    const radios = event.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]');
    if (to !== at) onChange(options[to].value);
    radios[to]?.focus();
  };
  return (
    <div role="radiogroup" aria-label={ariaLabel} className="flex flex-wrap" onKeyDown={onKeyDown}>
      {options.map((option) => {
        const selected = option.value === value;
        const Icon = option.icon;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={selected}
            tabIndex={selected ? 0 : -1}
            aria-label={option.ariaLabel}
            onClick={() => {
              if (!selected) onChange(option.value);
            }}
            className={cn(
              "-ml-px inline-flex h-7 items-center gap-1.5 border px-2.5 text-xs outline-none first:ml-0 first:rounded-l-md last:rounded-r-md",
              "focus-visible:z-20 focus-visible:ring-2 focus-visible:ring-ring/50",
              selected ? "z-10 bg-accent text-accent-foreground" : "bg-background hover:bg-accent/60",
            )}
          >
            {Icon && <Icon className="size-3.5" />}
            <span>{option.label}</span>
            {option.count !== undefined && (
              <span className="font-mono text-foreground/75">{option.count}</span>
            )}
          </button>
        );
      })}
    </div>
  );
}
