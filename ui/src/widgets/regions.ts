// F6 and Shift+F6 move the keyboard between the window's regions (the
// sidebar, the page, a session's head and its terminal, the selection's
// bar, an open sheet), as a browser moves between its own panes. It is the
// way out of a control that keeps every other key for itself, a session's
// terminal above all: an agent reads Tab, Escape and the arrows, but no
// agent is driven by F6. A region is an element marked data-region; the
// keyboard goes back to where it last was in that region, or to the
// region's first control. Where it last was is kept by the focus watch
// (focusWatch.ts), which listens for F6.
import { tabbables } from "./tabbables";

const REGION = "[data-region]";

// The last element that had the keyboard in each region.
export type RegionMemory = WeakMap<Element, HTMLElement>;

const shown = (element: Element) =>
  !element.closest("[hidden], [inert]") && (element as HTMLElement).getClientRects().length > 0;

// The regions the keyboard can go to now, in the document's order. While a
// modal dialog is open there are none: the dialog holds the keyboard.
export function regions(): HTMLElement[] {
  if (document.querySelector('[role="dialog"][aria-modal="true"], [role="alertdialog"]')) return [];
  // A region whose controls all stand in regions inside it is only their
  // frame: the keyboard goes to those.
  return [...document.querySelectorAll<HTMLElement>(REGION)].filter(
    (region) =>
      shown(region) &&
      (region.hasAttribute("data-region-target") || tabbables(region).some((element) => regionOf(element) === region)),
  );
}

// The region holding `element`: the innermost one.
export const regionOf = (element: Element | null) => element?.closest<HTMLElement>(REGION) ?? null;

// Where the keyboard goes in `region`: where it was last, else the element
// the region names as its own (a terminal's text area), else its first
// control outside the regions inside it.
export function entryOf(region: HTMLElement, lastIn: RegionMemory): HTMLElement | null {
  const last = lastIn.get(region);
  if (last?.isConnected && region.contains(last) && regionOf(last) === region && shown(last)) return last;
  const target = region.getAttribute("data-region-target");
  const named = target ? region.querySelector<HTMLElement>(target) : null;
  if (named) return named;
  return tabbables(region).find((element) => regionOf(element) === region) ?? null;
}

// Moves the keyboard to the next region (or the previous one with
// `backwards`), going round. Returns the element that took it.
export function moveToRegion(backwards: boolean, lastIn: RegionMemory): HTMLElement | null {
  const all = regions();
  if (all.length === 0) return null;
  const current = regionOf(document.activeElement);
  const at = current ? all.indexOf(current) : -1;
  for (let step = 1; step <= all.length; step++) {
    const index =
      at < 0 ? (backwards ? all.length - step : step - 1) : (at + (backwards ? -step : step) + all.length * 2) % all.length;
    const region = all[index];
    if (region === current) continue;
    const entry = entryOf(region, lastIn);
    if (!entry) continue;
    entry.focus();
    if (document.activeElement !== entry) continue;
    entry.scrollIntoView?.({ block: "nearest" });
    return entry;
  }
  return null;
}

export const isRegionKey = (event: KeyboardEvent) =>
  event.key === "F6" && !event.ctrlKey && !event.altKey && !event.metaKey;
