import { Slot } from "@radix-ui/react-slot";
import type { ButtonHTMLAttributes, Ref } from "react";
import { cn } from "./cn";
import { useKeptFocus } from "./keptFocus";

export type ButtonVariant = "default" | "outline" | "secondary" | "ghost" | "destructive" | "link" | "brand";
export type ButtonSize = "default" | "xs" | "sm" | "lg" | "icon" | "icon-xs" | "icon-sm" | "icon-lg";

const variants: Record<ButtonVariant, string> = {
  default: "bg-primary text-primary-foreground hover:bg-primary/90",
  outline: "border bg-background hover:bg-accent hover:text-accent-foreground",
  secondary: "bg-secondary text-secondary-foreground hover:bg-secondary/80",
  ghost: "hover:bg-accent hover:text-accent-foreground",
  destructive: "bg-destructive/10 text-destructive hover:bg-destructive/20",
  link: "text-primary underline-offset-4 hover:underline",
  // The brand button stays at full strength when disabled, in the muted colours.
  brand:
    "bg-velorin-red text-brand-foreground hover:bg-velorin-red/90 disabled:bg-muted disabled:text-muted-foreground aria-disabled:bg-muted aria-disabled:text-muted-foreground",
};

const sizes: Record<ButtonSize, string> = {
  default: "h-8 px-3 gap-1.5",
  xs: "h-6 px-2 gap-1 text-xs",
  sm: "h-7 px-2.5 gap-1.5",
  lg: "h-9 px-4 gap-2",
  icon: "size-8",
  "icon-xs": "size-6",
  "icon-sm": "size-7",
  "icon-lg": "size-9",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  // Renders the one child element with the button's look instead of a button.
  asChild?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

// Gives `node` to a ref of any kind.
function assignRef<T>(ref: Ref<T> | undefined, node: T | null): void {
  if (typeof ref === "function") ref(node);
  else if (ref) ref.current = node;
}

export function Button({
  variant = "default",
  size = "default",
  asChild = false,
  className,
  type,
  disabled,
  onClick,
  onBlur,
  ref,
  ...props
}: ButtonProps) {
  const Component = asChild ? Slot : "button";
  // Disabled while it works, a focused button keeps the keyboard.
  const kept = useKeptFocus(asChild ? false : disabled, onBlur);
  return (
    <Component
      data-variant={variant}
      data-size={size}
      className={cn(
        "inline-flex shrink-0 items-center justify-center rounded-md text-sm font-medium whitespace-nowrap transition-colors outline-none",
        "focus-visible:ring-2 focus-visible:ring-ring/50 disabled:pointer-events-none aria-disabled:cursor-default",
        variant !== "brand" && "disabled:opacity-50 aria-disabled:opacity-50",
        "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
        variants[variant],
        sizes[size],
        className,
      )}
      {...(asChild ? {} : { type: type ?? "button" })}
      {...props}
      ref={(node: HTMLButtonElement | null) => {
        kept.ref(node);
        assignRef(ref, node);
      }}
      disabled={asChild ? disabled : kept.disabled}
      aria-disabled={kept.held || undefined}
      onBlur={asChild ? onBlur : kept.onBlur}
      onClick={asChild ? onClick : kept.onClick(onClick)}
    />
  );
}
