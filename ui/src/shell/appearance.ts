import type { Fonts, Palette, Theme } from "../api/records";

// The system's dark-appearance query (none where the page has no media queries).
export const darkQuery = () => window.matchMedia?.("(prefers-color-scheme: dark)");

// Marks the root element with the resolved theme: the class "dark" is
// present exactly when the theme, or the system under "system", is dark.
export function applyTheme(theme: Theme): void {
  const dark = theme === "dark" || (theme === "system" && darkQuery()?.matches === true);
  document.documentElement.classList.toggle("dark", dark);
}

export function applyAppearance(palette: Palette, fonts: Fonts): void {
  document.documentElement.setAttribute("data-palette", palette);
  document.documentElement.setAttribute("data-fonts", fonts);
}
