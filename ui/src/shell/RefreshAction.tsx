// The "AI quotas" group's Refresh action: a scan, the quota reading and the
// agents' tool check, started together.
import { RefreshCw } from "lucide-react";
import { type t as translate, useT } from "../i18n/i18n";
import { refreshQuotas, useQuota } from "../stores/quotaStore";
import { checkToolUpdates, runScan, useApp } from "../stores/app";
import { useSettings } from "../stores/settings";
import { cn } from "../widgets/cn";
import { useKeptFocus } from "../widgets/keptFocus";
import { Spinner } from "../widgets/Spinner";
import { TooltipLabel } from "../widgets/TooltipLabel";

export function refreshTooltip(busy: boolean, velorinCode: boolean, t: typeof translate): string {
  if (busy) return t("Refreshing…");
  return velorinCode
    ? t("Refresh: scan the harness, read the AI quotas and check the CLIs for updates")
    : t("Refresh: read the AI quotas and check the CLIs for updates");
}

export function refreshAll(): void {
  void runScan();
  void refreshQuotas();
  void checkToolUpdates();
}

export function RefreshAction() {
  const t = useT();
  const scanning = useApp((s) => s.scanning);
  const checking = useApp((s) => s.checkingUpdates);
  const refreshing = useQuota().refreshing;
  const velorinCode = useSettings()?.velorinCode ?? false;
  const busy = scanning || checking || refreshing;
  const tooltip = refreshTooltip(busy, velorinCode, t);
  const kept = useKeptFocus(busy);

  // The tooltip hangs on a wrapper: a disabled button gets no pointer events.
  return (
    <TooltipLabel text={tooltip} side="right" align="center">
      <span className="inline-flex" data-tooltip={tooltip}>
        <button
          type="button"
          aria-label={t("Refresh")}
          aria-busy={busy}
          ref={kept.ref}
          disabled={kept.disabled}
          aria-disabled={kept.held || undefined}
          onBlur={kept.onBlur}
          onClick={kept.onClick(refreshAll)}
          className={cn(
            "flex size-5 items-center justify-center rounded-md text-muted-foreground",
            "hover:bg-sidebar-accent hover:text-sidebar-accent-foreground disabled:pointer-events-none",
          )}
        >
          {busy ? <Spinner className="size-3.5" /> : <RefreshCw className="size-3.5" />}
        </button>
      </span>
    </TooltipLabel>
  );
}
