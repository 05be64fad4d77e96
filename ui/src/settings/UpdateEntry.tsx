// The sidebar footer's entry while an update of Velorin is available: one
// click opens the update dialog and starts the installation.
import { CircleArrowDown } from "lucide-react";
import { useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { useSidebarCollapsed } from "../stores/sidebarState";
import { ToneDot } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { installAppUpdateNow, setUpdateDialogOpen, useAppUpdate } from "../stores/appUpdate";

export function UpdateEntry() {
  const t = useT();
  const available = useAppUpdate((s) => s.available);
  const installing = useAppUpdate((s) => s.installing);
  const collapsed = useSidebarCollapsed();
  if (!available) return null;
  const title = t("Install Velorin {{version}} and restart. Open terminal sessions end.", { version: available.version });

  const onClick = () => {
    setUpdateDialogOpen(true);
    void installAppUpdateNow();
  };

  const button = (
    <button
      type="button"
      data-sidebar-entry="update"
      title={collapsed ? undefined : title}
      aria-label={collapsed ? title : undefined}
      disabled={installing}
      onClick={onClick}
      className={cn(
        "relative flex w-full items-center gap-2 rounded-md text-left text-[13px] text-sidebar-foreground",
        "bg-info/10 hover:bg-info/15 disabled:opacity-70",
        collapsed ? "size-8 justify-center" : "border border-info/30 px-3 py-2",
      )}
    >
      <span className="relative shrink-0">
        <CircleArrowDown className="size-5 text-info" />
        {collapsed && (
          <ToneDot tone="info" className="absolute -top-0.5 -right-0.5 size-1.5 ring-2 ring-sidebar" />
        )}
      </span>
      {!collapsed && (
        <span className="flex min-w-0 flex-col">
          <span className="font-medium">{t("Update available")}</span>
          <span className="truncate text-xs text-muted-foreground">
            {installing ? (
              t("Installing…")
            ) : (
              <>
                {t("Click to install")} <span className="font-mono">v{available.version}</span>
              </>
            )}
          </span>
        </span>
      )}
    </button>
  );
  return collapsed ? (
    <TooltipLabel text={title} side="right" align="center">
      {button}
    </TooltipLabel>
  ) : (
    button
  );
}
