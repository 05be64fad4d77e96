// The page's one watch over the keyboard. It alone listens to the document
// for focus moves, keys, pointer presses and removed elements; the rules it
// applies live beside it (keyboardHolder.ts, regions.ts), and the parts of
// the page that need to know where the keyboard is ask it (keyboardHolder,
// onFocusMove) instead of listening themselves. What it keeps:
//
// - Whether the user is moving about with the keyboard (a key went down
//   since the last pointer press), marked on the document's element as
//   data-keyboard: the page's styles then ring every focused control (the
//   browser's own rule leaves some unmarked, a dialog's first control
//   focused by a script among them).
// - The last pointer press and what had the focus before it, so that a
//   dialog opened by a click gives the keyboard back to the field the user
//   was typing in (see holderOf).
// - Where the keyboard last was in each region, for F6 and Shift+F6 (see
//   regions.ts), which it reads in the capture phase, before a focused
//   terminal sees the key.
// - Where the keyboard was before it came into the region it is in now, so
//   that a region that goes away under it (the selection's bar, emptied by
//   its own Clear or Validate) hands it back there, to the row it came
//   from or the one now standing there, not to the last row drawn.
// - Where the keyboard is now. The keyboard is never dropped on the page's
//   body: when the element that has it goes away (a row removed by its own
//   Unlink, a page left by one of its controls, the sidebar drawn anew as
//   it folds), the element that stands for it takes it (see standIn),
//   brought into view. Dialogs, menus and lists give the keyboard back
//   themselves; while one is open the watch waits, but for a control of
//   its own that goes away while it stays open (in a sheet, the Validate
//   drawn in an Unvalidate's stead takes the keyboard).
// - A control reached by the keyboard is brought fully into view, clear of
//   the bars that stick to its scroller's edges (see revealWhole), and kept
//   there while the page settles around it (a list measuring its rows
//   moves what follows), until the user scrolls, presses or types.
import { focusQuietly, holderOf, inTerminal, type KeyboardPlace, keyboardPlace, type PointerPress, standIn } from "./keyboardHolder";
import { entryOf, isRegionKey, moveToRegion, regionOf, type RegionMemory } from "./regions";
import { revealWhole } from "./reveal";

const LAYER = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]';
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph"]);

// The watch's memory: one page has one watch.
let lastPress: PointerPress | null = null;
// The element that lost the keyboard to nothing (made inert under a sheet
// that was opening, disabled, removed), until the keyboard goes somewhere
// or the pointer is pressed.
let dropped: HTMLElement | null = null;
let lastIn: RegionMemory = new WeakMap();
// Where the keyboard was before it came into the region it is in now
// (outside dialogs, menus and lists), and that region.
let cameFrom: KeyboardPlace | null = null;
let currentRegion: Element | null = null;
const followers = new Set<() => void>();

// What has the keyboard now, asked as a dialog opens (see holderOf): the
// focused element, or what had it before the pointer press that opened the
// dialog, or, when nothing has it, the element that just lost it to
// nothing (a sheet's opening makes the page inert before the sheet asks).
export const keyboardHolder = (): HTMLElement | null =>
  holderOf(lastPress) ?? (dropped?.isConnected && lastPress === null ? dropped : null);

// Where the keyboard is, as a dialog opens from `holder`: with where it was
// before it came into the holder's region, so that a region that goes away
// meanwhile (the selection's bar) hands it back there. `opening` is the
// dialog, whose controls do not count.
export const placeOfKeyboard = (holder: HTMLElement | null, opening: Element | null = null): KeyboardPlace | null =>
  keyboardPlace(holder, opening, holder !== null && regionOf(holder) === currentRegion ? cameFrom : null);

// Whether the user moves about with the keyboard.
export const keyboardInUse = (): boolean => document.documentElement.hasAttribute("data-keyboard");

// Calls `follower` whenever the focus arrived somewhere, once a focus that
// left an element has arrived (or not) elsewhere, and whenever a child of
// the page's body came or went (a dialog, menu or list opening or closing
// in its portal). Returns a function that stops.
export function onFocusMove(follower: () => void): () => void {
  followers.add(follower);
  return () => {
    followers.delete(follower);
  };
}

const tell = () => {
  for (const follower of [...followers]) follower();
};

// Starts the watch on `target`'s document. Returns a function that stops it.
export function startFocusWatch(target: Window = window): () => void {
  const document = target.document;
  const root = document.documentElement;
  lastIn = new WeakMap();
  lastPress = null;
  cameFrom = null;
  currentRegion = null;

  // Where the keyboard is, found once it arrived and the page has settled
  // (focus moves often): once its element is gone, what stood around it is
  // what is left to go by.
  let place: KeyboardPlace | null = null;
  let pending: HTMLElement | null = null;
  const placeNow = (): KeyboardPlace | null => {
    if (pending !== null) {
      place = pending.isConnected ? placeOfKeyboard(pending) : place;
      pending = null;
    }
    return place;
  };

  // A control reached by the keyboard, to bring into view once the
  // browser has scrolled it there by its own rule; `kept` stays in view
  // until the user moves on.
  let reveal: HTMLElement | null = null;
  let kept: HTMLElement | null = null;
  let frame = 0;
  const revealLater = (element: HTMLElement) => {
    reveal = element;
    if (frame !== 0) return;
    frame = target.requestAnimationFrame(() => {
      frame = 0;
      const element = reveal;
      reveal = null;
      if (element !== null && element.isConnected && document.activeElement === element) revealWhole(element);
    });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!MODIFIERS.has(event.key)) root.setAttribute("data-keyboard", "");
    lastPress = null;
    kept = null;
    if (!isRegionKey(event)) return;
    event.preventDefault();
    event.stopPropagation();
    moveToRegion(event.shiftKey, lastIn);
  };
  const onPointerDown = (event: PointerEvent) => {
    root.removeAttribute("data-keyboard");
    dropped = null;
    kept = null;
    lastPress = { target: event.target, before: document.activeElement };
  };
  // The press holds until its click has been handled, so only a dialog that
  // the click opens asks for it.
  const onClick = () => {
    const press = lastPress;
    target.setTimeout(() => {
      if (lastPress === press) lastPress = null;
    });
  };
  const onFocusIn = (event: FocusEvent) => {
    const element = event.target;
    dropped = null;
    if (element instanceof HTMLElement) {
      const region = regionOf(element);
      if (region) lastIn.set(region, element);
      const layer = element.closest(LAYER);
      if (layer === null) {
        const before = placeNow();
        if (region !== currentRegion) {
          // Only one step back is kept: the place before is not a chain.
          cameFrom = before !== null && before.region !== region ? { ...before, cameFrom: null } : null;
          currentRegion = region;
        }
      }
      // In a dialog, a menu or a list, the place is only for a control that
      // goes away while its layer stays open (an Unvalidate in a sheet): the
      // layer itself gives the keyboard back as it closes.
      pending = element;
      queueMicrotask(placeNow);
      kept = null;
      if (keyboardInUse() && !inTerminal(element)) {
        kept = element;
        revealLater(element);
      }
    }
    tell();
  };
  // A scroll that the user did not ask for (the page settling) may push
  // the kept control partly out of view again; one that takes it wholly
  // out of view was meant (a script, a list brought to another row), and
  // the control is no longer kept.
  const onScroll = (event: Event) => {
    const scroller = event.target;
    if (kept === null || !(scroller instanceof Element) || !scroller.contains(kept)) return;
    if (!kept.isConnected || document.activeElement !== kept) {
      kept = null;
      return;
    }
    const box = kept.getBoundingClientRect();
    const frame = scroller.getBoundingClientRect();
    if (box.bottom <= frame.top || box.top >= frame.bottom) kept = null;
    else revealLater(kept);
  };
  const onWheel = () => {
    kept = null;
  };
  // The focus leaving an element may be on its way to another: the
  // followers hear of it once it arrived. Lost to nothing but by a press,
  // the element is remembered (see keyboardHolder).
  let later: ReturnType<typeof setTimeout> | undefined;
  const onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget === null && lastPress === null && event.target instanceof HTMLElement) dropped = event.target;
    clearTimeout(later);
    later = setTimeout(tell);
  };

  const observer = new MutationObserver((changes) => {
    const active = document.activeElement;
    if (active !== null && active !== document.body) {
      placeNow();
    } else {
      const lost = placeNow();
      const layer = lost?.ancestors.find((ancestor) => ancestor.matches(LAYER)) ?? null;
      const free = layer !== null ? layer.isConnected : !document.querySelector(LAYER);
      if (lost !== null && !lost.holder.isConnected && free) {
        place = null;
        const standing = standIn(lost);
        if (standing !== null) focusQuietly(standing, true);
      }
    }
    if (changes.some((change) => change.target === document.body)) tell();
  });
  observer.observe(document.body, { childList: true, subtree: true });
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("pointerdown", onPointerDown, true);
  target.addEventListener("wheel", onWheel, { capture: true, passive: true });
  document.addEventListener("scroll", onScroll, true);
  document.addEventListener("click", onClick, true);
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("focusout", onFocusOut, true);
  return () => {
    observer.disconnect();
    target.cancelAnimationFrame(frame);
    clearTimeout(later);
    target.removeEventListener("keydown", onKeyDown, true);
    target.removeEventListener("pointerdown", onPointerDown, true);
    target.removeEventListener("wheel", onWheel, true);
    document.removeEventListener("scroll", onScroll, true);
    document.removeEventListener("click", onClick, true);
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("focusout", onFocusOut, true);
    root.removeAttribute("data-keyboard");
    lastPress = null;
    dropped = null;
    kept = null;
    cameFrom = null;
    currentRegion = null;
  };
}

// Gives the keyboard to the page (where it last was there, else its first
// control), or, on a page without a control, to the first region that has
// one: a layer over the whole window closing leaves it on neither the
// page's body nor a window button. Returns whether something took it.
export function focusPage(): boolean {
  return focusRegion(document.querySelector<HTMLElement>('[data-region="page"]')) || moveToRegion(false, lastIn) !== null;
}

// Gives the keyboard to `region`'s entry (where it last was there, else its
// first control). Returns whether it took it.
export function focusRegion(region: HTMLElement | null): boolean {
  if (region === null) return false;
  const entry = entryOf(region, lastIn);
  return entry !== null && focusQuietly(entry, true);
}
