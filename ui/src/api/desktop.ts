// Operations of the desktop shell itself that the page may call: its own
// window, start at login and writing text to the clipboard.
import { invoke, listen, type Unlisten } from "./transport";

export const appWindow = {
  minimize: () => invoke<null>("window:minimize"),
  toggleMaximize: () => invoke<null>("window:toggle_maximize"),
  close: () => invoke<null>("window:close"),
  isMaximized: () => invoke<boolean>("window:is_maximized"),
  startDragging: () => invoke<null>("window:start_dragging"),
  onResized: (handler: () => void): Promise<Unlisten> => listen<unknown>("window:resized", () => handler()),
  onFocusChanged: (handler: (focused: boolean) => void) => listen<boolean>("window:focus-changed", handler),
};

export const autostart = {
  isEnabled: () => invoke<boolean>("autostart:is_enabled"),
  enable: () => invoke<null>("autostart:enable"),
  disable: () => invoke<null>("autostart:disable"),
};

export const clipboard = {
  writeText: (text: string) => invoke<null>("clipboard:write_text", { text }),
};
