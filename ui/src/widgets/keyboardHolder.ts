// The rules of where the keyboard goes: who has it when a dialog opens, so
// that closing the dialog can give it back, and what stands for it when its
// element goes away. A dialog opened by a click would find the clicked button
// holding the focus; what the user was typing in before that click (a
// terminal, a field) is what should get the keys again.
import { FOCUSABLE, isTabbable, tabbables } from "./tabbables";

// Input types that take no typed text.
const NOT_TYPED = new Set(["button", "submit", "reset", "checkbox", "radio", "range", "color", "file", "image"]);

// Whether `element` is inside a session's terminal.
export const inTerminal = (element: Element | null): boolean => element?.closest("[data-terminal]") != null;

// Whether keys typed at `element` become text or a choice there: a field, a
// select, an editable element, a terminal's text area.
export function takesTyping(element: Element): boolean {
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) return !NOT_TYPED.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

// What has the keyboard, asked as a dialog opens: the focused element,
// unless `press` (a pointer press not yet done with) just opened the
// dialog. Then a field the user was typing in before the press keeps the
// keyboard; else the pressed control (the focus may not have followed the
// press: WebKit leaves a clicked button unfocused). Null when nothing in
// particular has the keyboard.
export interface PointerPress {
  target: EventTarget | null;
  // What had the focus just before the press.
  before: Element | null;
}

export function holderOf(press: PointerPress | null): HTMLElement | null {
  const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const focused = active === document.body ? null : active;
  const pressed =
    press !== null && (focused === null || (press.target instanceof Node && focused.contains(press.target)));
  if (!pressed || (focused !== null && takesTyping(focused))) return focused;
  const before = press.before;
  if (before instanceof HTMLElement && before !== focused && before.isConnected && takesTyping(before)) return before;
  if (focused !== null) return focused;
  const target = press.target instanceof Element ? press.target.closest(FOCUSABLE) : null;
  return target instanceof HTMLElement ? target : null;
}

// Where the keyboard was as a dialog opened: the element, and its row in a
// list of rows when it is in one, so that a dialog whose answer removed the
// element (the row's item is gone) can give the keyboard to the row that now
// stands at that place.
export interface KeyboardPlace {
  holder: HTMLElement;
  // The controls before and after the holder in the keyboard's order,
  // nearest first (a few: what stood beside it may have gone with it).
  previous: HTMLElement[];
  next: HTMLElement[];
  // The holder's ancestors, nearest first.
  ancestors: Element[];
  // The group of controls it stands in (marked data-keyboard-group).
  group: Element | null;
  // The list of rows (marked data-rows), the holder's row's index in it and
  // the holder's place among the row's controls.
  list: Element | null;
  index: number;
  control: number;
  // The region it stands in (marked data-region).
  region: Element | null;
  // Where the keyboard was before it came into that region: a region that
  // goes away under it (the selection's bar, emptied by its own Clear)
  // hands the keyboard back there, not to what was drawn beside it.
  cameFrom: KeyboardPlace | null;
}

// `opening` is the dialog being opened, whose controls do not count;
// `cameFrom` where the keyboard was before it came into the holder's region.
export function keyboardPlace(
  holder: HTMLElement | null,
  opening: Element | null = null,
  cameFrom: KeyboardPlace | null = null,
): KeyboardPlace | null {
  if (holder === null) return null;
  const previous = neighboursOf(holder, opening, false);
  const next = neighboursOf(holder, opening, true);
  const ancestors: Element[] = [];
  for (let up = holder.parentElement; up !== null && up !== document.body; up = up.parentElement) ancestors.push(up);
  const row = holder.closest("[data-index]");
  const list = row?.parentElement?.closest("[data-rows]") ?? null;
  const index = row && list ? Number(row.getAttribute("data-index")) : -1;
  const control = row ? tabbables(row).indexOf(holder) : -1;
  const group = holder.closest("[data-keyboard-group]");
  const region = holder.closest("[data-region]");
  return {
    holder,
    previous,
    next,
    ancestors,
    group,
    list,
    index: Number.isFinite(index) ? index : -1,
    control,
    region,
    cameFrom: cameFrom !== null && cameFrom.region !== region ? cameFrom : null,
  };
}

// The neighbours remembered on either side of the holder.
const NEIGHBOURS = 8;

// The controls the keyboard reaches after `holder` (or before it), nearest
// first, outside `opening`: found by walking the document from the holder
// until there are enough, not by listing every control of the page, as
// this is asked at each move of the focus.
function neighboursOf(holder: HTMLElement, opening: Element | null, forward: boolean): HTMLElement[] {
  const found: HTMLElement[] = [];
  if (!holder.isConnected) return found;
  let node: Element | null = forward ? afterSubtree(holder) : before(holder);
  for (; node !== null && node !== document.body && found.length < NEIGHBOURS; node = forward ? following(node) : before(node)) {
    // Walking back, the holder's ancestors come by: they are not before it.
    if (!forward && node.contains(holder)) continue;
    if (
      node instanceof HTMLElement &&
      node.matches(FOCUSABLE) &&
      isTabbable(node) &&
      !opening?.contains(node)
    )
      found.push(node);
  }
  return found;
}

// The element after `node` in the document's order, and after all of `node`.
const following = (node: Element): Element | null => node.firstElementChild ?? afterSubtree(node);
function afterSubtree(node: Element): Element | null {
  for (let at: Element | null = node; at !== null; at = at.parentElement) {
    if (at.nextElementSibling !== null) return at.nextElementSibling;
  }
  return null;
}
// The element before `node` in the document's order: the last of what
// comes before it, or its parent.
function before(node: Element): Element | null {
  let last = node.previousElementSibling;
  if (last === null) return node.parentElement;
  while (last.lastElementChild !== null) last = last.lastElementChild;
  return last;
}

// The element that stands for `place` once its holder is gone: for a
// control whose act its replacement would undo at the next Enter (Validate,
// replaced by Unvalidate; marked data-hands-to-region), its region itself,
// where Enter does nothing; the element drawn in its stead (the same
// data-focus-key: the sidebar's entries are drawn anew as it folds, Validate
// stands in for Unvalidate); in a list of rows, the same control of the row
// now nearest the holder's row (the next one, the one before at the end),
// or that row's first control when the holder removed its own row; the
// first control of its group (data-keyboard-group: a Resume in place of
// an End) when the group is still there; where the holder's region went
// with it, where the keyboard was before it came there (or what stands for
// that); else, in its nearest ancestor
// still there, the control that came before it (or after it) in the
// keyboard's order, one in view first, or that ancestor's first control.
export function standIn(place: KeyboardPlace): HTMLElement | null {
  if (place.holder.hasAttribute("data-hands-to-region") && place.region instanceof HTMLElement) {
    const region = place.region;
    if (region.isConnected && region.matches(FOCUSABLE_FRAME) && !region.closest("[hidden], [inert]")) return region;
  }
  const key = place.holder.getAttribute("data-focus-key");
  if (key !== null) {
    const same = [...document.querySelectorAll<HTMLElement>("[data-focus-key]")].find(
      (element) => element.getAttribute("data-focus-key") === key && reachable(element),
    );
    if (same) return same;
  }
  if (place.list?.isConnected && place.index >= 0) {
    const rows = [...place.list.querySelectorAll("[data-index]")]
      .map((row) => ({ row, distance: Number(row.getAttribute("data-index")) - place.index }))
      .filter(({ row, distance }) => Number.isFinite(distance) && tabbables(row).length > 0)
      .sort((a, b) => Math.abs(a.distance) - Math.abs(b.distance) || b.distance - a.distance);
    if (rows.length > 0) {
      const controls = tabbables(rows[0].row);
      // A control that removes its own row (data-removes-row) hands over to
      // the row's first control, not to the same control of the next row,
      // where a second Enter would remove that row too.
      const control = place.holder.hasAttribute("data-removes-row") ? 0 : place.control;
      return controls[Math.max(0, Math.min(control, controls.length - 1))];
    }
  }
  if (place.group?.isConnected) {
    const [first] = tabbables(place.group);
    if (first) return first;
  }
  if (place.region !== null && !place.region.isConnected && place.cameFrom !== null) {
    const back = place.cameFrom;
    const target = reachable(back.holder) ? back.holder : standIn(back);
    if (target !== null) return target;
  }
  // What stood beside it within the nearest part of the page still there
  // (the list before a selection's bar), not beyond it (a page left by one
  // of its controls is not the header's business).
  for (const ancestor of place.ancestors) {
    if (!ancestor.isConnected) continue;
    const neighbours = [...place.previous, ...place.next].filter(
      (element) => reachable(element) && ancestor.contains(element),
    );
    const neighbour = neighbours.find(inView) ?? neighbours[0] ?? tabbables(ancestor)[0];
    if (neighbour) return neighbour;
  }
  return null;
}

// A region's own element that takes the keyboard without being a stop for
// Tab (a sheet's frame).
const FOCUSABLE_FRAME = "[tabindex]";

const reachable = (element: HTMLElement) =>
  element.isConnected && element.matches(FOCUSABLE) && !element.closest("[hidden], [inert]");

// Whether `element` can be seen: inside the window and inside every
// element that scrolls it.
export function inView(element: Element): boolean {
  const box = element.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) return false;
  let top = 0;
  let bottom = window.innerHeight;
  for (let up = element.parentElement; up !== null; up = up.parentElement) {
    if (!/(auto|scroll|hidden)/.test(getComputedStyle(up).overflowY)) continue;
    const frame = up.getBoundingClientRect();
    top = Math.max(top, frame.top);
    bottom = Math.min(bottom, frame.bottom);
  }
  return box.bottom > top && box.top < bottom;
}

// The element being focused by focusQuietly: its tooltip stays shut, as
// the user did not come to it.
let quiet: Element | null = null;

// Gives the keyboard to `target`. The holder itself is where the user left
// it, and the page stays where it is; a stand-in is brought into view, so
// the keyboard never rests where the eye cannot follow.
export function focusQuietly(target: HTMLElement, standing: boolean): boolean {
  quiet = target;
  try {
    target.focus({ preventScroll: true });
  } finally {
    quiet = null;
  }
  if (standing && !inView(target)) target.scrollIntoView?.({ block: "nearest" });
  return document.activeElement === target;
}


// Whether the focus arriving in `element` is a dialog's giving back.
export function focusedQuietly(element: Element): boolean {
  return quiet !== null && element.contains(quiet);
}

// Gives the keyboard back to where it was as a dialog opened (or, when that
// element is gone, to the place that stands for it) as the dialog closes.
// Leaves it alone when something else took the focus meanwhile (outside
// `closing`, the dialog's own element). Returns whether the focus is settled
// (given back, or taken by something else).
export function giveKeyboardBack(place: KeyboardPlace | null, closing: Element | null): boolean {
  const active = document.activeElement;
  const free =
    active === null || active === document.body || !active.isConnected || (closing?.contains(active) ?? false);
  if (!free) return true;
  if (place === null) return false;
  const standing = !place.holder.isConnected;
  const target = standing ? standIn(place) : place.holder;
  if (target === null) return false;
  return focusQuietly(target, standing);
}
