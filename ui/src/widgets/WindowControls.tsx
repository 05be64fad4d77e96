import { useEffect, useState } from "react";
import { appWindow } from "../api/desktop";
import { inShell } from "../api/transport";
import { useT } from "../i18n/i18n";

// The page's own window buttons: only inside the desktop shell, and not on
// macOS, where the system draws its own.
export function showsWindowControls(): boolean {
  return inShell() && !navigator.userAgent.includes("Mac");
}

function Glyph({ d }: { d: string }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" className="stroke-current" fill="none">
      <path d={d} strokeWidth="1" />
    </svg>
  );
}

export function WindowControls() {
  const t = useT();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let active = true;
    const read = () =>
      appWindow
        .isMaximized()
        .then((value) => active && setMaximized(value))
        .catch((error) => console.error(error));
    read();
    appWindow
      .onResized(read)
      .then((stop) => (active ? (unlisten = stop) : stop()))
      .catch((error) => console.error(error));
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  const button = "flex h-12 w-11 items-center justify-center text-muted-foreground hover:bg-accent focus-visible:bg-accent";
  return (
    <div className="flex h-12 shrink-0">
      <button type="button" className={button} aria-label={t("Minimise")} title={t("Minimise")} onClick={() => appWindow.minimize()}>
        <Glyph d="M1 5.5h8" />
      </button>
      <button
        type="button"
        className={button}
        aria-label={maximized ? t("Restore") : t("Maximise")}
        title={maximized ? t("Restore") : t("Maximise")}
        onClick={() => appWindow.toggleMaximize()}
      >
        {maximized ? <Glyph d="M1.5 3.5h5v5h-5zM3.5 3.5v-2h5v5h-2" /> : <Glyph d="M1.5 1.5h7v7h-7z" />}
      </button>
      <button
        type="button"
        className={`${button} hover:bg-critical hover:text-white focus-visible:bg-critical focus-visible:text-white`}
        aria-label={t("Close")}
        title={t("Close")}
        onClick={() => appWindow.close()}
      >
        <Glyph d="M1.5 1.5l7 7M8.5 1.5l-7 7" />
      </button>
    </div>
  );
}
