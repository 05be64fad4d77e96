// The window's one toaster: bottom right, light or dark with the theme, in
// the popover's colours, with one icon per kind. The bottom right corner is
// also where a sheet's footer and the selection's bar stand: while the
// keyboard is on a control there (Validate in Unvalidate's place), toasts
// show at the top right instead, so none covers it.
import { CircleCheck, Info, LoaderCircle, OctagonX, TriangleAlert } from "lucide-react";
import { type CSSProperties, useEffect, useState } from "react";
import { Toaster } from "sonner";
import { useResolvedTheme } from "../stores/appearance";
import { onFocusMove } from "../widgets/focusWatch";

const look = {
  "--normal-bg": "var(--popover)",
  "--normal-text": "var(--popover-foreground)",
  "--normal-border": "var(--border)",
  "--border-radius": "var(--radius)",
} as CSSProperties;

const icons = {
  success: <CircleCheck className="size-4" />,
  info: <Info className="size-4" />,
  warning: <TriangleAlert className="size-4" />,
  error: <OctagonX className="size-4" />,
  loading: <LoaderCircle className="size-4 animate-spin" />,
};

// The corner's room that toasts take, in pixels: the toaster's width and
// its offset from the window's edges, and the height of a few stacked
// toasts.
const TOASTS_WIDTH = 356 + 24;
const TOASTS_HEIGHT = 150;

// Whether `element`, a control with the keyboard, stands where toasts at the
// bottom right would cover it. A frame taller than half the window (a
// sheet itself) is not covered by a toast over a part of it.
export function underToasts(element: Element | null, width = window.innerWidth, height = window.innerHeight): boolean {
  if (!(element instanceof HTMLElement) || element === element.ownerDocument.body) return false;
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0 || box.height > height / 2) return false;
  return box.right > width - TOASTS_WIDTH && box.bottom > height - TOASTS_HEIGHT;
}

export function Toasts() {
  const theme = useResolvedTheme();
  const [covers, setCovers] = useState(false);
  useEffect(() => onFocusMove(() => setCovers(underToasts(document.activeElement))), []);
  return (
    <Toaster theme={theme} position={covers ? "top-right" : "bottom-right"} style={look} icons={icons} />
  );
}
