import { cn } from "./cn";

// An on/off switch. It shows `checked` as given: the caller flips it only
// once the change is stored.
export function Switch({
  id,
  checked,
  onCheckedChange,
  disabled = false,
  ariaLabel,
}: {
  id?: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
  ariaLabel?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      id={id}
      aria-checked={checked}
      aria-label={ariaLabel}
      data-state={checked ? "checked" : "unchecked"}
      disabled={disabled}
      onClick={() => onCheckedChange(!checked)}
      className={cn(
        "inline-flex h-5 w-9 shrink-0 items-center rounded-full border border-transparent p-0.5 transition-colors outline-none",
        "focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50",
        // On, the track takes the brand accent and the knob its foreground.
        checked ? "bg-velorin-red" : "bg-input",
      )}
    >
      <span
        className={cn(
          "block size-4 rounded-full shadow-sm transition-transform",
          checked ? "translate-x-4 bg-brand-foreground" : "translate-x-0 bg-background",
        )}
      />
    </button>
  );
}
