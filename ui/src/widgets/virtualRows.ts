// A long list in the page's scrolling area draws only the rows in view and
// a few on either side; spacers before and after stand in for the rest, so
// the scroll bar and the rows' places are those of the whole list. Rows are
// measured once drawn, so they may differ in height. A list that scrolls
// in an element of its own passes that element. Outside a scrolling page
// (a list drawn on its own) every row is drawn.
//
// The row that holds the keyboard stays drawn wherever the list is
// scrolled: were it dropped, the keyboard would fall to the page's body and
// the next Tab would start again at the top. Out of view, it is drawn next
// to the drawn rows, in the spacer's room; its own place is out of view too,
// so nothing the user sees moves. Tab or Shift+Tab from there first brings
// that row back into view, then goes on to its neighbour in the list's
// order, so the keyboard goes where the eye can follow.
// Where the keyboard is comes from the focus watch (focusWatch.ts).
import { useVirtualizer } from "@tanstack/react-virtual";
import { type RefObject, useEffect, useLayoutEffect, useRef, useState } from "react";
import { onFocusMove } from "./focusWatch";
import { inView } from "./keyboardHolder";
import { usePageScroll } from "./pageScroll";
import { tabbables } from "./tabbables";

// Rows drawn beyond each edge of the view: enough that the keyboard's next
// row is there before it is scrolled into view.
const OVERSCAN = 10;

export interface VirtualRows<E extends HTMLElement> {
  // On the element that holds the rows (its top is the first row's top).
  listRef: RefObject<E | null>;
  // The indexes of the rows to draw, in order.
  indexes: number[];
  // The heights in pixels the spacers before and after the drawn rows take.
  before: number;
  after: number;
  // On each drawn row, with the row's index in its data-index attribute.
  measure: (element: Element | null) => void;
}

// Rows drawn before the list's own scrolling element is known (its first
// draw): about a tall column's worth, not the whole list.
const FIRST_PART = 40;

export function useVirtualRows<E extends HTMLElement>(
  count: number,
  estimateSize: (index: number) => number,
  keyOf: (index: number) => string,
  ownScroller?: HTMLElement | null,
): VirtualRows<E> {
  const pageScroller = usePageScroll();
  const scroller = ownScroller === undefined ? pageScroller : ownScroller;
  const listRef = useRef<E>(null);
  const [offset, setOffset] = useState(0);
  const focusedIndex = useFocusedRow(listRef, count, keyOf);
  const virtualizer = useVirtualizer({
    count,
    enabled: scroller !== null,
    getScrollElement: () => scroller,
    estimateSize,
    getItemKey: keyOf,
    overscan: OVERSCAN,
    scrollMargin: offset,
  });

  // A Tab or Shift+Tab from a row out of view waits here while its row is
  // brought back: the next draw that shows the row moves the keyboard on.
  const tabbing = useRef<{ from: HTMLElement; row: Element; backwards: boolean } | null>(null);
  useLayoutEffect(() => {
    const move = tabbing.current;
    if (move === null) return;
    if (!move.from.isConnected || document.activeElement !== move.from) {
      tabbing.current = null;
      return;
    }
    if (!inView(move.row)) return;
    tabbing.current = null;
    const order = tabbables(document.body);
    const next = order[order.indexOf(move.from) + (move.backwards ? -1 : 1)];
    if (!next) return;
    next.focus({ preventScroll: true });
    if (!inView(next)) next.scrollIntoView({ block: "nearest" });
  });

  useEffect(() => {
    const list = listRef.current;
    if (!list || !scroller) return;
    const onKeyDown = (event: KeyboardEvent) => {
      // Shift+Tab may come as its own key (GTK's ISO_Left_Tab): its code is Tab's.
      const tab = event.key === "Tab" || event.keyCode === 9;
      if (!tab || event.ctrlKey || event.altKey || event.metaKey) return;
      const active = document.activeElement;
      if (!(active instanceof HTMLElement)) return;
      const row = active.closest("[data-index]");
      if (!row || !list.contains(row) || inView(row)) return;
      event.preventDefault();
      tabbing.current = { from: active, row, backwards: event.shiftKey };
      // The scroll draws the list anew, with the row at its place.
      virtualizer.scrollToIndex(Number(row.getAttribute("data-index")), { align: "auto" });
    };
    list.addEventListener("keydown", onKeyDown);
    return () => {
      tabbing.current = null;
      list.removeEventListener("keydown", onKeyDown);
    };
  }, [scroller, virtualizer]);

  // Where the list starts in the scrolled content: what stands above it
  // (filters, other sections) can change with any draw.
  useLayoutEffect(() => {
    const list = listRef.current;
    // Marks the list for a closing dialog that looks for a row's place.
    if (list && !list.hasAttribute("data-rows")) list.setAttribute("data-rows", "");
    if (!scroller || !list) return;
    const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    if (Math.abs(top - offset) >= 1) setOffset(top);
  });

  if (scroller === null && ownScroller === null) {
    // The first part stands at the top, a spacer for the rest below it.
    const drawn = Math.min(count, FIRST_PART);
    let after = 0;
    for (let index = drawn; index < count; index++) after += estimateSize(index);
    return { listRef, indexes: Array.from({ length: drawn }, (_, i) => i), before: 0, after, measure: noMeasure };
  }
  if (scroller === null) {
    return { listRef, indexes: Array.from({ length: count }, (_, i) => i), before: 0, after: 0, measure: noMeasure };
  }
  const items = virtualizer.getVirtualItems();
  const margin = virtualizer.options.scrollMargin;
  let before = items.length > 0 ? items[0].start - margin : 0;
  let after = items.length > 0 ? virtualizer.getTotalSize() - (items[items.length - 1].end - margin) : 0;
  const indexes = items.map((item) => item.index);
  if (focusedIndex !== null && items.length > 0) {
    const size = virtualizer.measurementsCache[focusedIndex]?.size ?? estimateSize(focusedIndex);
    if (focusedIndex < items[0].index) {
      indexes.unshift(focusedIndex);
      before -= size;
    } else if (focusedIndex > items[items.length - 1].index) {
      indexes.push(focusedIndex);
      after -= size;
    }
  }
  return {
    listRef,
    indexes,
    before: Math.max(0, before),
    after: Math.max(0, after),
    measure: virtualizer.measureElement,
  };
}

const noMeasure = () => {};

// The drawn rows in runs of one group each (a project and its sessions, a
// group's header and its findings), in order: `groupOf` names a row's group.
export function runsOf<G>(indexes: readonly number[], groupOf: (index: number) => G): { group: G; indexes: number[] }[] {
  const runs: { group: G; indexes: number[] }[] = [];
  for (const index of indexes) {
    const group = groupOf(index);
    const last = runs.at(-1);
    if (last !== undefined && last.group === group) last.indexes.push(index);
    else runs.push({ group, indexes: [index] });
  }
  return runs;
}

// The index of the row that holds the keyboard (the focused element is in
// it), followed by the row's key as rows come and go; null when the keyboard
// is elsewhere.
function useFocusedRow(
  listRef: RefObject<HTMLElement | null>,
  count: number,
  keyOf: (index: number) => string,
): number | null {
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const keyOfNow = useRef(keyOf);
  keyOfNow.current = keyOf;
  const hint = useRef(-1);

  useEffect(() => {
    const update = () => {
      const list = listRef.current;
      const active = document.activeElement;
      const row = list && active && list.contains(active) ? active.closest("[data-index]") : null;
      const index = row && list?.contains(row) ? Number(row.getAttribute("data-index")) : Number.NaN;
      if (!Number.isInteger(index)) {
        setFocusedKey(null);
        return;
      }
      hint.current = index;
      setFocusedKey(keyOfNow.current(index));
    };
    return onFocusMove(update);
  }, [listRef]);

  if (focusedKey === null) return null;
  if (hint.current >= 0 && hint.current < count && keyOf(hint.current) === focusedKey) return hint.current;
  for (let index = 0; index < count; index++) {
    if (keyOf(index) === focusedKey) {
      hint.current = index;
      return index;
    }
  }
  return null;
}
