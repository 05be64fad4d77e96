// The page's application: asks the core for its state and draws the shell
// into the root element, in place of the frame that index.html drew.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { Toasts } from "./shell/Toasts";
import { TooltipProvider } from "./widgets/TooltipLabel";
import { startAppStore } from "./stores/app";
import { followSettings, loadSettings } from "./stores/settings";
import { loadTextFonts } from "./textFonts";

// The core's state is asked for before anything is drawn; the shell draws
// with defaults until it arrives and applies the settings' appearance and
// language itself. Settings another process stores are followed.
void loadSettings();
void followSettings().catch(() => {});
void startAppStore();

// Drawn once the text fonts have settled, at once rather than in a task of
// React's own, which waited behind the page's other work.
void loadTextFonts().then(() => {
  const root = createRoot(document.getElementById("root")!);
  flushSync(() =>
    root.render(
      <StrictMode>
        <TooltipProvider>
          <AppShell />
          <Toasts />
        </TooltipProvider>
      </StrictMode>,
    ),
  );
});
