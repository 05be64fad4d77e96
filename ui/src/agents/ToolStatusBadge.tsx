import type { HostRecord, ToolStatus } from "../api/records";
import { markText, useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { Spinner } from "../widgets/Spinner";
import { useApp } from "../stores/app";

export type ToolBadgeStyle = "updating" | "muted" | "info" | "destructive" | "ok";

export interface ToolBadge {
  style: ToolBadgeStyle;
  text: string;
}

// The tool's state in one word; the first row that applies wins.
export function toolBadge(tool: ToolStatus, updating: boolean): ToolBadge {
  if (updating) return { style: "updating", text: markText("Updating") };
  if (!tool.executable) return { style: "muted", text: markText("Not installed") };
  if (tool.updateAvailable) return { style: "info", text: markText("Update") };
  if (tool.error) return { style: "destructive", text: markText("Check failed") };
  if (!tool.checkedAt) return { style: "muted", text: markText("Not checked") };
  return { style: "ok", text: markText("Up to date") };
}

const styles: Record<ToolBadgeStyle, string> = {
  updating: "bg-secondary text-info",
  muted: "border text-muted-foreground",
  info: "bg-secondary text-info",
  destructive: "bg-destructive/10 text-destructive",
  ok: "bg-secondary text-ok",
};

export function ToolStatusBadge({ host }: { host: HostRecord }) {
  const t = useT();
  const updating = useApp((state) => state.updates[host.host]?.running ?? false);
  const badge = toolBadge(host.tool, updating);
  return (
    <span
      data-badge={badge.style}
      className={cn(
        "inline-flex h-5 items-center gap-1 rounded-md px-2 text-xs font-medium whitespace-nowrap",
        styles[badge.style],
      )}
    >
      {badge.style === "updating" && <Spinner className="size-3" />}
      {t(badge.text)}
    </span>
  );
}
