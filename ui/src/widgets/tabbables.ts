// The elements the keyboard can reach with Tab, in the document's order.

export const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Whether Tab can reach `element`, a control: not when it is hidden or inert
// or only a script or the arrows reach it (tabindex -1: a radio group's
// other choices).
export const isTabbable = (element: HTMLElement): boolean =>
  element.tabIndex >= 0 && !element.closest("[hidden], [inert]");

// Those inside `root` that Tab can reach.
export function tabbables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(isTabbable);
}
