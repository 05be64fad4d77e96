// A row of buttons that is one stop for Tab: the keyboard enters at the
// button it last left (the first at first), and the arrow keys, Home and
// End move it along the row.
import { type ReactNode, useLayoutEffect, useRef } from "react";
import { arrowStep } from "./arrowKeys";

const ITEM = 'button:not([disabled]), button[aria-disabled="true"]';

export function Toolbar({
  label,
  className,
  children,
  ...marks
}: {
  label: string;
  className?: string;
  children: ReactNode;
  // data-* marks (a region).
  [mark: `data-${string}`]: string | undefined;
}) {
  const element = useRef<HTMLDivElement>(null);
  const current = useRef<HTMLElement | null>(null);
  const items = () => [...(element.current?.querySelectorAll<HTMLElement>(ITEM) ?? [])];

  // After every draw: the buttons change as the selection does.
  useLayoutEffect(() => {
    const all = items();
    const stop = current.current && all.includes(current.current) ? current.current : all[0];
    for (const item of all) item.tabIndex = item === stop ? 0 : -1;
  });

  return (
    <div
      ref={element}
      role="toolbar"
      aria-label={label}
      className={className}
      {...marks}
      onFocus={(event) => {
        const all = items();
        const item = all.find((candidate) => candidate.contains(event.target));
        if (!item) return;
        current.current = item;
        for (const other of all) other.tabIndex = other === item ? 0 : -1;
      }}
      onKeyDown={(event) => {
        const all = items();
        const at = all.findIndex((item) => item.contains(event.target as Node));
        const to = arrowStep(event.key, at, all.length);
        if (to === null || at < 0) return;
        event.preventDefault();
        all[to].focus();
      }}
    >
      {children}
    </div>
  );
}
