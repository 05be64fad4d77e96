// The page's first script. It stays small so that the window shows the
// frame of index.html (sidebar and header, without text) at once: parsing
// the application's script holds the page's only thread for tens of
// milliseconds, so it is loaded after that frame has been drawn.
import "./styles/index.css";
import { applyAppearance, applyTheme } from "./stores/appearance";
import { loadTextFonts } from "./textFonts";

// The defaults until the settings are known, so that the frame and the
// wait for the fonts have the system's theme.
applyTheme("system");
applyAppearance("warm", "geist");

// The application's script (fetched meanwhile: index.html preloads it) and
// the two text fonts the shell waits for are asked for together, so the
// fonts load while the script is parsed; the frame has no text and does
// not wait for them.
let mounting = false;
function mountApp(): void {
  if (mounting) return;
  mounting = true;
  void loadTextFonts();
  import("./mountApp").catch((error: unknown) => console.error(error));
}

// Asked for in the next frame's callback: the script then runs in a later
// task, after that frame has been painted. A window that starts hidden
// draws no frames, so it does not wait for one.
requestAnimationFrame(mountApp);
setTimeout(mountApp, 100);
