import type { MouseEvent } from "react";
import { appWindow } from "../api/desktop";
import { inShell } from "../api/transport";

// Props that make an element a window-drag region: pressing the primary
// button on it moves the window, a double click toggles maximise. Presses on
// controls inside the region keep their own behaviour.
export const dragRegion = {
  onMouseDown(event: MouseEvent<HTMLElement>) {
    if (!inShell() || event.button !== 0) return;
    if ((event.target as HTMLElement).closest("button, a, input, textarea, select, [role=button]")) return;
    if (event.detail === 2) {
      appWindow.toggleMaximize().catch((error) => console.error(error));
    } else {
      appWindow.startDragging().catch((error) => console.error(error));
    }
  },
};
