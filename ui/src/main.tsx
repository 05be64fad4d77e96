import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { AppFrame } from "./shell/AppFrame";
import { applyAppearance, applyTheme, darkQuery } from "./shell/appearance";

// Until the settings are known the page shows the system theme with the
// warm palette and the Geist fonts.
applyTheme("system");
applyAppearance("warm", "geist");
darkQuery()?.addEventListener("change", () => applyTheme("system"));

// The first frame waits for the text fonts, so it never shows a fallback.
const fontsReady = Promise.allSettled([
  document.fonts.load('13px "Geist Variable"'),
  document.fonts.load('13px "Geist Mono Variable"'),
]);

fontsReady.then(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <AppFrame />
    </StrictMode>,
  );
});
