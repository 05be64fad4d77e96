// A file's text with line numbers that selection leaves out.
import { useMemo } from "react";

// CRLF and lone CR become LF; a final LF ends the last line rather than
// opening an empty one.
export function textLines(text: string): string[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

export function NumberedText({ text }: { text: string }) {
  const lines = useMemo(() => textLines(text), [text]);
  return (
    <div className="font-mono text-xs leading-5">
      {lines.map((line, index) => (
        <div key={index} data-line={index + 1} className="flex">
          <span
            aria-hidden="true"
            className="w-12 shrink-0 pr-3 text-right text-muted-foreground select-none"
          >
            {index + 1}
          </span>
          <span className="min-w-0 flex-1 break-all whitespace-pre-wrap select-text">{line === "" ? " " : line}</span>
        </div>
      ))}
    </div>
  );
}
