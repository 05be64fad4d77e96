import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactElement, ReactNode } from "react";
import { focusedQuietly } from "./keyboardHolder";

// The window's one tooltip provider.
export function TooltipProvider({ children }: { children: ReactNode }) {
  return <Tooltip.Provider delayDuration={300}>{children}</Tooltip.Provider>;
}

export interface TooltipLabelProps {
  text: ReactNode;
  children: ReactElement;
  side?: "top" | "right" | "bottom" | "left";
  align?: "start" | "center" | "end";
}

// A tooltip on one element. It opens as the user moves the keyboard or the
// pointer to the element, not as a closing dialog gives the keyboard back.
export function TooltipLabel({ text, children, side = "bottom", align = "start" }: TooltipLabelProps) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger
        asChild
        onFocus={(event) => {
          if (focusedQuietly(event.currentTarget)) event.preventDefault();
        }}
      >
        {children}
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side={side}
          align={align}
          sideOffset={6}
          className="z-50 max-w-80 rounded-md bg-foreground px-2 py-1 text-xs text-background shadow-md"
        >
          {text}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
