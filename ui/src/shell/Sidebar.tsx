// The page list beside every page.
import { useEffect, useState } from "react";
import { api } from "../api/api";
import logo from "../assets/logo.png";
import { useT } from "../i18n/i18n";
import { SidebarQuotas } from "../overview/SidebarQuotas";
import { turnOnHarnessCode } from "../setup/harnessSwitch";
import { goTo, type Page, useNav } from "../stores/nav";
import { useSettings } from "../stores/settings";
import { cn } from "./cn";
import { dragRegion } from "./drag";

const mainEntries: Array<[Page, string]> = [
  ["overview", "Overview"],
  ["sessions", "Sessions"],
  ["agents", "Agents"],
];
const harnessEntries: Array<[Page, string]> = [
  ["global", "Harness"],
  ["projects", "Projects"],
  ["foreign", "Foreign"],
  ["review", "Review"],
];

function Entry({ page, label }: { page: Page; label: string }) {
  const t = useT();
  const current = useNav((s) => s.page);
  return (
    <button
      type="button"
      onClick={() => goTo(page)}
      aria-current={current === page ? "page" : undefined}
      className={cn(
        "flex h-8 w-full items-center rounded-md px-2 text-left text-[13px]",
        current === page ? "bg-sidebar-accent font-medium" : "hover:bg-sidebar-accent/60",
      )}
    >
      {t(label)}
    </button>
  );
}

export function Sidebar() {
  const t = useT();
  const settings = useSettings();
  const [testing, setTesting] = useState(false);

  useEffect(() => {
    api
      .appInfo()
      .then((info) => setTesting(info.testing))
      .catch((error) => console.error(error));
  }, []);

  return (
    <aside className="flex w-[14.5rem] shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground">
      <div className="flex h-12 items-center gap-2 px-3" {...dragRegion}>
        <img src={logo} alt="" className="size-6" draggable={false} />
        <span className="font-semibold tracking-tight">Velorin</span>
        {testing && (
          <span className="rounded-sm bg-warn/15 px-1.5 py-0.5 font-mono text-[11px] text-warn">{t("Testing")}</span>
        )}
      </div>
      <nav className="flex flex-1 flex-col gap-4 px-2">
        <div className="flex flex-col gap-0.5">
          {mainEntries.map(([page, label]) => (
            <Entry key={page} page={page} label={label} />
          ))}
        </div>
        <div className="flex flex-col gap-0.5">
          <div className="px-2 text-[11px] font-medium text-muted-foreground">{t("Velorin code")}</div>
          {settings?.velorinCode ? (
            harnessEntries.map(([page, label]) => <Entry key={page} page={page} label={label} />)
          ) : (
            <button
              type="button"
              onClick={() => void turnOnHarnessCode()}
              className="flex h-8 w-full items-center rounded-md px-2 text-left text-[13px] hover:bg-sidebar-accent/60"
            >
              {t("Turn on")}
            </button>
          )}
        </div>
        <div className="mt-auto">
          <SidebarQuotas collapsed={false} />
        </div>
      </nav>
      <div className="px-2 pb-2">
        <Entry page="settings" label="Settings" />
      </div>
    </aside>
  );
}
