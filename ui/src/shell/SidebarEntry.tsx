// One entry of the sidebar: its icon and label, and its description as the
// hover title, or as a tooltip ("label: description") while the sidebar is
// collapsed to icons.
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../widgets/cn";
import { TooltipLabel } from "../widgets/TooltipLabel";

export interface SidebarEntryProps {
  icon: LucideIcon;
  label: string;
  description: string;
  // Appended to the collapsed tooltip (" · Update available").
  tooltipSuffix?: string;
  // The collapsed tooltip's leading name, when it is not the label.
  tooltipName?: string;
  collapsed: boolean;
  active?: boolean;
  onClick: () => void;
  // Drawn at the entry's end (a badge) or on its icon (a dot).
  badge?: ReactNode;
  dot?: ReactNode;
}

export function SidebarEntry({
  icon: Icon,
  label,
  description,
  tooltipSuffix = "",
  tooltipName,
  collapsed,
  active = false,
  onClick,
  badge,
  dot,
}: SidebarEntryProps) {
  const button = (
    <button
      type="button"
      data-sidebar-entry={label}
      // Drawn anew as the sidebar folds: the keyboard stays on the entry.
      data-focus-key={`sidebar:${label}`}
      aria-current={active ? "page" : undefined}
      aria-label={collapsed ? label : undefined}
      title={collapsed ? undefined : description}
      onClick={onClick}
      className={cn(
        "flex h-8 w-full items-center gap-2 overflow-hidden rounded-md text-left text-[13px] whitespace-nowrap outline-none",
        "focus-visible:ring-2 focus-visible:ring-sidebar-ring/50",
        collapsed ? "justify-center px-0" : "px-2",
        active ? "bg-sidebar-accent font-medium text-sidebar-accent-foreground" : "hover:bg-sidebar-accent/60",
      )}
    >
      <span className="relative flex shrink-0">
        <Icon className={cn("size-4", active && "fill-current/15")} />
        {dot}
      </span>
      {/* The label is the button's own text, so the entry is found by it. */}
      {!collapsed && label}
    </button>
  );
  // The badge stands beside the button, over its end.
  if (!collapsed) {
    return badge ? (
      <div className="relative">
        {button}
        <div className="pointer-events-none absolute inset-y-0 right-1.5 flex items-center">{badge}</div>
      </div>
    ) : (
      button
    );
  }
  return (
    <TooltipLabel text={`${tooltipName ?? label}: ${description}${tooltipSuffix}`} side="right" align="center">
      {button}
    </TooltipLabel>
  );
}
