// The page's application: asks the core for its state and draws the shell
// into the root element, in place of the frame that index.html drew.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { Toasts } from "./shell/Toasts";
import { TooltipProvider } from "./widgets/TooltipLabel";
import { startAppStore } from "./stores/app";
import { loadSettings } from "./stores/settings";

// The core's state is asked for before anything is drawn; the shell draws
// with defaults until it arrives and applies the settings' appearance and
// language itself.
void loadSettings();
void startAppStore();

// The shell waits until the text fonts have loaded or failed, so it never
// shows a fallback font; a failed font does not stop the start.
const fontsReady = Promise.allSettled([
  document.fonts.load('13px "Geist Variable"'),
  document.fonts.load('13px "Geist Mono Variable"'),
]);

// Drawn at once rather than in a task of React's own, which waited behind
// the page's other work.
fontsReady.then(() => {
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
