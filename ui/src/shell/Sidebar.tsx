// The page list beside every page: the main pages, the Velorin code's pages
// (or the way to turn it on), the AI quotas, the update entry and Settings.
// It is 14.5rem wide, or 3rem when collapsed to icons.
import { Power } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { api } from "../api/api";
import logo from "../assets/logo.png";
import { HarnessStatusMark } from "../harness/HarnessStatusMark";
import { useT } from "../i18n/i18n";
import { SidebarQuotas } from "../overview/SidebarQuotas";
import { UpdateEntry } from "../settings/UpdateEntry";
import { turnOnHarnessCode } from "../stores/harnessSwitch";
import { useApp } from "../stores/app";
import { goTo, useNav } from "../stores/nav";
import { useSettings } from "../stores/settings";
import { cn } from "../widgets/cn";
import { dragRegion } from "../widgets/drag";
import { RefreshAction } from "./RefreshAction";
import { SidebarEntry } from "./SidebarEntry";
import {
  anyToolUpdate,
  harnessEntries,
  mainEntries,
  type PageEntry,
  reviewBadge,
  settingsEntry,
  turnOnDescription,
} from "./sidebarEntries";
import { toggleSidebar, useSidebarCollapsed } from "../stores/sidebarState";
import { ToneDot } from "../widgets/status";

export const sidebarWidth = { expanded: "14.5rem", collapsed: "3rem" };

function PageLink({ entry, collapsed }: { entry: PageEntry; collapsed: boolean }) {
  const t = useT();
  const active = useNav((s) => s.page === entry.page);
  const toolUpdate = useApp((s) => entry.page === "agents" && anyToolUpdate(s.snapshot));
  const findings = useApp((s) => (entry.page === "review" ? s.snapshot?.findings : undefined));
  const badge = useMemo(() => (findings ? reviewBadge(findings) : null), [findings]);
  return (
    <SidebarEntry
      icon={entry.icon}
      label={t(entry.label)}
      description={t(entry.description)}
      tooltipSuffix={toolUpdate ? ` · ${t("Update available")}` : ""}
      collapsed={collapsed}
      active={active}
      onClick={() => goTo(entry.page)}
      dot={toolUpdate && <ToneDot tone="info" className="absolute -top-0.5 -right-0.5 size-1.5 ring-2 ring-sidebar" />}
      badge={
        badge && (
          <span
            data-review-badge={badge.warn ? "warn" : "plain"}
            aria-label={
              badge.count === 1 ? t("1 finding awaiting review") : t("{{count}} findings awaiting review", { count: badge.count })
            }
            className={cn(
              "ml-auto min-w-5 rounded-full px-1.5 text-center font-mono text-[11px] tabular-nums",
              badge.warn ? "bg-warn/15 text-warn" : "bg-sidebar-accent text-sidebar-foreground/75",
            )}
          >
            {badge.count}
          </span>
        )
      }
    />
  );
}

function GroupLabel({ children, collapsed }: { children: React.ReactNode; collapsed: boolean }) {
  if (collapsed) return <div className="mx-2 my-1 border-t border-sidebar-border" />;
  return (
    <div className="flex h-6 items-center gap-1.5 px-2 text-[11px] font-medium text-muted-foreground">{children}</div>
  );
}

// Whether this build is the Testing edition; asked once.
function useTesting(): boolean {
  const [testing, setTesting] = useState(false);
  useEffect(() => {
    let active = true;
    api
      .appInfo()
      .then((info) => active && setTesting(info.testing))
      .catch((error) => console.error(error));
    return () => {
      active = false;
    };
  }, []);
  return testing;
}

export function Sidebar() {
  const t = useT();
  const settings = useSettings();
  const collapsed = useSidebarCollapsed();
  const testing = useTesting();
  const code = settings?.velorinCode === true;

  return (
    <aside
      data-region="sidebar"
      data-collapsed={collapsed}
      style={{ width: collapsed ? sidebarWidth.collapsed : sidebarWidth.expanded }}
      className="relative flex shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground transition-[width] duration-150"
    >
      <div className={cn("flex h-12 shrink-0 items-center gap-2", collapsed ? "justify-center" : "px-3")} {...dragRegion}>
        {collapsed ? (
          <button
            type="button"
            aria-label={t("Expand sidebar")}
            title={t("Expand sidebar (Ctrl+B)")}
            onClick={toggleSidebar}
            className="rounded-md p-1 hover:bg-sidebar-accent"
          >
            <img src={logo} alt="" className="size-6" draggable={false} />
          </button>
        ) : (
          <>
            <img src={logo} alt="" className="size-6" draggable={false} />
            <span className="font-semibold tracking-tight">Velorin</span>
            {testing && (
              <span className="rounded-sm bg-warn/15 px-1.5 py-0.5 font-mono text-[11px] text-warn">{t("Testing")}</span>
            )}
          </>
        )}
      </div>
      <nav className="flex min-h-0 flex-1 flex-col">
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-x-hidden overflow-y-auto px-2">
          <div className="flex flex-col gap-0.5">
            {mainEntries.map((entry) => (
              <PageLink key={entry.page} entry={entry} collapsed={collapsed} />
            ))}
          </div>
          <div className="flex flex-col gap-0.5">
            <GroupLabel collapsed={collapsed}>
              <span className="truncate">{t("Velorin code")}</span>
              {code && (
                <span className="ml-auto">
                  <HarnessStatusMark />
                </span>
              )}
            </GroupLabel>
            {code ? (
              harnessEntries.map((entry) => <PageLink key={entry.page} entry={entry} collapsed={collapsed} />)
            ) : (
              <SidebarEntry
                icon={Power}
                label={t("Turn on")}
                description={t(turnOnDescription)}
                tooltipName={t("Velorin code")}
                collapsed={collapsed}
                onClick={() => void turnOnHarnessCode()}
              />
            )}
          </div>
          <div className="mt-auto flex flex-col gap-0.5 pb-2">
            <GroupLabel collapsed={collapsed}>
              <span className="flex-1 truncate">{t("AI quotas")}</span>
              <RefreshAction />
            </GroupLabel>
            <SidebarQuotas collapsed={collapsed} />
          </div>
        </div>
        <div className="flex shrink-0 flex-col gap-1 border-t border-sidebar-border px-2 py-2">
          <UpdateEntry />
          <PageLink entry={settingsEntry} collapsed={collapsed} />
        </div>
      </nav>
      {/* The thin rail along the edge also toggles the sidebar. */}
      <button
        type="button"
        tabIndex={-1}
        aria-hidden="true"
        title={t("Toggle sidebar (Ctrl+B)")}
        onClick={toggleSidebar}
        className="absolute inset-y-0 -right-1 z-10 w-2 cursor-ew-resize after:absolute after:inset-y-0 after:left-1/2 after:w-px hover:after:bg-sidebar-border"
      />
    </aside>
  );
}
