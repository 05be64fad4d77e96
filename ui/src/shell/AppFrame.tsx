import { useEffect, useState } from "react";
import { api } from "../api/api";
import logo from "../assets/logo.png";
import { useT } from "../i18n/i18n";
import { dragRegion } from "./drag";
import { showsWindowControls, WindowControls } from "./WindowControls";

// The window's frame: the sidebar with the product's mark, and the main area
// under its header bar. The pages come inside it.
export function AppFrame() {
  const t = useT();
  const [testing, setTesting] = useState(false);

  useEffect(() => {
    api
      .appInfo()
      .then((info) => setTesting(info.testing))
      .catch((error) => console.error(error));
  }, []);

  return (
    <div className="flex h-full">
      <aside className="flex w-[14.5rem] shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground">
        <div className="flex h-12 items-center gap-2 px-3" {...dragRegion}>
          <img src={logo} alt="" className="size-6" draggable={false} />
          <span className="font-semibold tracking-tight">Velorin</span>
          {testing && (
            <span className="rounded-sm bg-warn/15 px-1.5 py-0.5 font-mono text-[11px] text-warn">{t("Testing")}</span>
          )}
        </div>
        <nav className="flex-1" />
      </aside>
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center border-b" {...dragRegion}>
          <div className="flex-1 self-stretch" />
          {showsWindowControls() ? <WindowControls /> : <div className="w-2" />}
        </header>
        <div className="min-h-0 flex-1 overflow-auto" />
      </main>
    </div>
  );
}
