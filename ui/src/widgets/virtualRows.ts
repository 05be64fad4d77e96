// A long list in the page's scrolling area draws only the rows in view and
// a few on either side; spacers before and after stand in for the rest, so
// the scroll bar and the rows' places are those of the whole list. Rows are
// measured once drawn, so they may differ in height. A list that scrolls
// in an element of its own passes that element. Outside a scrolling page
// (a list drawn on its own) every row is drawn.
import { useVirtualizer } from "@tanstack/react-virtual";
import { type RefObject, useCallback, useLayoutEffect, useRef, useState } from "react";
import { usePageScroll } from "./pageScroll";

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
  // Scrolls the page so that the row of `index` is in view.
  scrollTo: (index: number) => void;
}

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
  const virtualizer = useVirtualizer({
    count,
    enabled: scroller !== null,
    getScrollElement: () => scroller,
    estimateSize,
    getItemKey: keyOf,
    overscan: OVERSCAN,
    scrollMargin: offset,
  });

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

  const scrollTo = useCallback(
    (index: number) => {
      if (scroller) virtualizer.scrollToIndex(index, { align: "center" });
      else listRef.current?.querySelector(`[data-index="${index}"]`)?.scrollIntoView({ block: "center" });
    },
    [scroller, virtualizer],
  );

  if (scroller === null) {
    return { listRef, indexes: Array.from({ length: count }, (_, i) => i), before: 0, after: 0, measure: noMeasure, scrollTo };
  }
  const items = virtualizer.getVirtualItems();
  const margin = virtualizer.options.scrollMargin;
  const before = items.length > 0 ? items[0].start - margin : 0;
  const after = items.length > 0 ? virtualizer.getTotalSize() - (items[items.length - 1].end - margin) : 0;
  return {
    listRef,
    indexes: items.map((item) => item.index),
    before: Math.max(0, before),
    after: Math.max(0, after),
    measure: virtualizer.measureElement,
    scrollTo,
  };
}

const noMeasure = () => {};
