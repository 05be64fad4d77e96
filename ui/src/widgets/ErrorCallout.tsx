import { Copy } from "lucide-react";
import { useState } from "react";
import { clipboard } from "../api/desktop";
import { errorText } from "../api/errors";
import { useT } from "../i18n/i18n";
import { Button } from "./Button";

type CopyState = { kind: "copied"; title: string; message: string } | { kind: "failed"; error: string } | null;

// A failure shown inside a dialog, with a button that copies it.
export function ErrorCallout({ title, message }: { title: string; message: string }) {
  const t = useT();
  const [copy, setCopy] = useState<CopyState>(null);
  // "Copied" holds only for the error that was copied.
  const copied = copy?.kind === "copied" && copy.title === title && copy.message === message;

  const onCopy = () => {
    clipboard
      .writeText(`${title}\n${message}`)
      .then(() => setCopy({ kind: "copied", title, message }))
      .catch((error: unknown) => setCopy({ kind: "failed", error: errorText(error) }));
  };

  return (
    <div role="alert" className="flex flex-col gap-1.5 rounded-md border border-destructive/30 bg-destructive/10 p-3 text-destructive">
      <div className="text-sm font-medium select-text">{title}</div>
      <div className="text-sm break-words whitespace-pre-wrap select-text">{message}</div>
      <div>
        <Button variant="ghost" size="sm" onClick={onCopy}>
          <Copy />
          {copied ? t("Copied") : t("Copy error")}
        </Button>
      </div>
      {copy?.kind === "failed" && (
        <div className="text-xs select-text">
          {t("Could not copy: {{error}}. Select the error text and copy it manually.", { error: copy.error })}
        </div>
      )}
    </div>
  );
}
