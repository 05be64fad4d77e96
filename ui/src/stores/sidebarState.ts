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

// Ctrl+B or Cmd+B anywhere in the window. The key is read in the capture
// phase and neither stopped nor prevented, so a focused terminal, which
// stops the keys it handles, still receives it.
export function isSidebarKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "b";
}

export function listenForSidebarKey(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (isSidebarKey(event) && !event.repeat) toggleSidebar();
  };
  target.addEventListener("keydown", onKeyDown, true);
  return () => target.removeEventListener("keydown", onKeyDown, true);
}
