// Whether the sidebar is expanded or collapsed to icons. The toggle, the
// rail, the collapsed logo and Ctrl+B (Cmd+B) change it; it lives as long as
// the page.
import { createStore, useStore } from "./store";

export const sidebarStore = createStore({ collapsed: false });

export const useSidebarCollapsed = () => useStore(sidebarStore, (s) => s.collapsed);

export function toggleSidebar(): void {
  sidebarStore.set({ collapsed: !sidebarStore.get().collapsed });
}

export function setSidebarCollapsed(collapsed: boolean): void {
  if (sidebarStore.get().collapsed !== collapsed) sidebarStore.set({ collapsed });
}

// Ctrl+B or Cmd+B anywhere in the window but a session's terminal: there
// the key is the agent's or the shell's own (run in background, tmux's
// prefix, back one character), and folding the sidebar would resize the
// terminal under the agent at each press. The key is read in the capture
// phase, before a focused control that stops the keys it handles. Under an
// open sheet or dialog the key does nothing: the page behind would reflow
// under it.
export function isSidebarKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "b";
}

export function listenForSidebarKey(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const inTerminal = event.target instanceof Element && event.target.closest("[data-terminal]") !== null;
    const covered = target.document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
    if (isSidebarKey(event) && !event.repeat && !inTerminal && !covered) toggleSidebar();
  };
  target.addEventListener("keydown", onKeyDown, true);
  return () => target.removeEventListener("keydown", onKeyDown, true);
}
