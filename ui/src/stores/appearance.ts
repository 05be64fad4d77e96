// The theme, palette and fonts on the root element. On Linux the system's
// dark preference is the one the desktop shell sets on the web view from
// the desktop portal's colour scheme.
import type { Fonts, Palette, Theme } from "../api/records";
import { useSyncExternalStore } from "react";

export type ResolvedTheme = "light" | "dark";

let theme: Theme = "system";
let resolved: ResolvedTheme = "light";
const listeners = new Set<() => void>();

const darkQuery = () => (typeof window !== "undefined" ? window.matchMedia?.("(prefers-color-scheme: dark)") : undefined);

function resolve(): void {
  const next: ResolvedTheme =
    theme === "dark" || (theme === "system" && darkQuery()?.matches === true) ? "dark" : "light";
  document.documentElement.classList.toggle("dark", next === "dark");
  if (next === resolved) return;
  resolved = next;
  for (const listener of [...listeners]) listener();
}

let watching = false;

// Keeps the theme and resolves it; under "system" a change of the system's
// preference re-resolves at once.
export function applyTheme(next: Theme): void {
  theme = next;
  if (!watching) {
    watching = true;
    darkQuery()?.addEventListener("change", resolve);
  }
  resolve();
}

export function applyAppearance(palette: Palette, fonts: Fonts): void {
  document.documentElement.setAttribute("data-palette", palette);
  document.documentElement.setAttribute("data-fonts", fonts);
}

export const currentTheme = (): Theme => theme;
export const resolvedTheme = (): ResolvedTheme => resolved;

export function useResolvedTheme(): ResolvedTheme {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => resolved,
  );
}
