import * as RadixSelect from "@radix-ui/react-select";
import { Check, ChevronDown } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "./cn";

export interface SelectOption<V extends string> {
  value: V;
  // What the option shows, in the list and in the closed select.
  content: ReactNode;
}

// A drop-down choice whose options may draw more than text.
export function Select<V extends string>({
  id,
  value,
  onChange,
  options,
  ariaLabel,
}: {
  id?: string;
  value: V;
  onChange: (value: V) => void;
  options: readonly SelectOption<V>[];
  ariaLabel: string;
}) {
  return (
    <RadixSelect.Root
      value={value}
      onValueChange={(next) => {
        if (next !== value) onChange(next as V);
      }}
    >
      <RadixSelect.Trigger
        id={id}
        aria-label={ariaLabel}
        className="inline-flex h-8 min-w-44 items-center justify-between gap-2 rounded-md border border-input bg-transparent px-2.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
      >
        <RadixSelect.Value />
        <RadixSelect.Icon>
          <ChevronDown className="size-4 text-muted-foreground" />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      <RadixSelect.Portal>
        <RadixSelect.Content
          position="popper"
          sideOffset={4}
          className="z-50 min-w-(--radix-select-trigger-width) overflow-hidden rounded-md border bg-popover text-popover-foreground shadow-md"
        >
          <RadixSelect.Viewport className="p-1">
            {options.map((option) => (
              <RadixSelect.Item
                key={option.value}
                value={option.value}
                className={cn(
                  "relative flex cursor-default items-center gap-2 rounded-sm py-1.5 pr-8 pl-2 text-sm outline-none select-none",
                  "data-highlighted:bg-accent data-highlighted:text-accent-foreground",
                )}
              >
                <RadixSelect.ItemText>{option.content}</RadixSelect.ItemText>
                <RadixSelect.ItemIndicator className="absolute right-2 inline-flex items-center">
                  <Check className="size-4" />
                </RadixSelect.ItemIndicator>
              </RadixSelect.Item>
            ))}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  );
}
