// The window's one toaster: bottom right, light or dark with the theme, in
// the popover's colours, with one icon per kind.
import { CircleCheck, Info, LoaderCircle, OctagonX, TriangleAlert } from "lucide-react";
import type { CSSProperties } from "react";
import { Toaster } from "sonner";
import { useResolvedTheme } from "../stores/appearance";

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

export function Toasts() {
  const theme = useResolvedTheme();
  return <Toaster theme={theme} position="bottom-right" style={look} icons={icons} />;
}
