// Shows one file's text, read through the core; the text is drawn as text.
import { FolderOpen, X } from "lucide-react";
import { useEffect, useState } from "react";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { revealPath } from "../api/reveal";
import { baseName, homeRelativePath } from "../i18n/format";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { showPreview } from "../stores/nav";
import { Button } from "../widgets/Button";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { EmptyState } from "../widgets/PageFrame";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { NumberedText } from "./NumberedText";

type Reading = { path: string; text: string } | { path: string; error: string } | null;

const placeholderWidths = [64, 88, 72, 40, 80, 56, 92, 48];

export function FileViewer({ path }: { path: string }) {
  const t = useT();
  const home = useApp((s) => s.snapshot?.device.home ?? "");
  const [reading, setReading] = useState<Reading>(null);

  useEffect(() => {
    // A reply for a path that is no longer shown, or after the viewer
    // closed, is dropped.
    let current = true;
    setReading(null);
    api.readText(path).then(
      (text) => current && setReading({ path, text }),
      (error: unknown) => current && setReading({ path, error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [path]);

  // Escape closes the viewer unless a dialog or a sheet already took it.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      showPreview(null);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const shown = reading?.path === path ? reading : null;
  let body;
  if (shown === null) {
    body = (
      <div className="flex flex-col gap-2.5" data-placeholder="">
        {placeholderWidths.map((width, index) => (
          <div key={index} className="h-3 animate-pulse rounded-sm bg-muted" style={{ width: `${width}%` }} />
        ))}
      </div>
    );
  } else if ("error" in shown) {
    body = <ErrorCallout title={t("Could not read the file")} message={shown.error} />;
  } else if (shown.text === "") {
    body = <EmptyState title={t("This file is empty")} description={t("It exists, but has no text in it.")} />;
  } else {
    body = <NumberedText text={shown.text} />;
  }

  return (
    <section aria-label={baseName(path)} className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-2 border-b px-3 py-2">
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium">{baseName(path)}</div>
          <TooltipLabel text={path}>
            <div className="truncate font-mono text-xs text-muted-foreground select-text">
              {homeRelativePath(path, home)}
            </div>
          </TooltipLabel>
        </div>
        <TooltipLabel text={t("Reveal in the file manager")}>
          <Button variant="ghost" size="icon-sm" aria-label={t("Reveal")} onClick={() => void revealPath(path)}>
            <FolderOpen />
          </Button>
        </TooltipLabel>
        <TooltipLabel text={t("Close (Esc)")}>
          <Button variant="ghost" size="icon-sm" aria-label={t("Close")} onClick={() => showPreview(null)}>
            <X />
          </Button>
        </TooltipLabel>
      </header>
      <div className="min-h-0 flex-1 overflow-auto p-3">{body}</div>
    </section>
  );
}
