// Text that holds paths, for narrow dialogs: a line may break after a "/"
// (and at a blank, as any text), never inside a name, so "CLAUDE.md" and
// ".app" read whole. The text itself is unchanged: the break chances are
// empty <wbr> elements.
import { Fragment } from "react";
import { cn } from "./cn";

export function PathText({ text, className }: { text: string; className?: string }) {
  const parts = text.split("/");
  return (
    <span className={cn("[overflow-wrap:normal] [word-break:keep-all]", className)}>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index > 0 && (
            <>
              /<wbr />
            </>
          )}
          {part}
        </Fragment>
      ))}
    </span>
  );
}
