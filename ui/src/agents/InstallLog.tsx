import { useEffect, useRef } from "react";
import { useT } from "../i18n/i18n";

// The installer's output as plain text; it follows the newest line.
export function InstallLog({ lines }: { lines: readonly string[] }) {
  const t = useT();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = box.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [lines.length]);
  return (
    <div
      ref={box}
      data-install-log=""
      className="max-h-64 min-h-24 overflow-auto rounded-md bg-muted p-2 font-mono text-xs break-words whitespace-pre-wrap select-text"
    >
      {lines.length > 0 ? lines.join("\n") : <span className="text-muted-foreground">{t("Waiting for the installer…")}</span>}
    </div>
  );
}
