import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";
import "./styles/index.css";
import { setLanguage } from "./i18n/i18n";
import { AppShell } from "./shell/AppShell";
import { TooltipProvider } from "./shell/TooltipLabel";
import { startAppStore } from "./stores/app";
import { applyAppearance, applyTheme, useResolvedTheme } from "./stores/appearance";
import { loadSettings, settingsStore } from "./stores/settings";

// Until the settings are known the page shows the system theme with the
// warm palette and the Geist fonts, in the system's language (set up when
// the translation module loads).
applyTheme("system");
applyAppearance("warm", "geist");

// The settings decide language and appearance once they are known and on
// every change the core stored.
let applied: object | null = null;
settingsStore.subscribe(() => {
  const { settings } = settingsStore.get();
  if (!settings || settings === applied) return;
  applied = settings;
  setLanguage(settings.language);
  applyTheme(settings.theme);
  applyAppearance(settings.palette, settings.fonts);
});

void loadSettings();
void startAppStore();

function Root() {
  const theme = useResolvedTheme();
  return (
    <TooltipProvider>
      <AppShell />
      <Toaster theme={theme} position="bottom-right" />
    </TooltipProvider>
  );
}

// The first frame waits for the text fonts, so it never shows a fallback.
const fontsReady = Promise.allSettled([
  document.fonts.load('13px "Geist Variable"'),
  document.fonts.load('13px "Geist Mono Variable"'),
]);

fontsReady.then(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
});
