// Brings a focused control fully into view. The browser scrolls a control
// reached by Tab only until some of it shows, measured against its
// scroller's whole height: a bar that sticks to the scroller's top or
// bottom edge (a table's header, a selection's bar) may still cover it, and
// the frame drawn around a field (its ring, a search box's border) may stay
// cut off at the edge.

// The room kept between the control and the edge it is brought to: its
// focus ring and the frame drawn around it.
const MARGIN = 8;

const scrolls = (element: Element) => /(auto|scroll)/.test(getComputedStyle(element).overflowY);

// The part of `scroller`'s view, in the window's coordinates, that no bar
// stuck to its edges covers: a sticky element of its own whose box stands
// where its offset holds it (it is stuck there), not one that is only
// passing by at its place in the flow. `except` is the control's own bar.
export function clearBand(scroller: Element, except: Element): { top: number; bottom: number } {
  const frame = scroller.getBoundingClientRect();
  let top = frame.top + scroller.clientTop;
  let bottom = top + scroller.clientHeight;
  const edgeTop = top;
  const edgeBottom = bottom;
  for (const bar of scroller.querySelectorAll<HTMLElement>(".sticky, [data-sticky]")) {
    if (bar.contains(except) || nearestScroller(bar) !== scroller) continue;
    const style = getComputedStyle(bar);
    if (style.position !== "sticky") continue;
    const box = bar.getBoundingClientRect();
    if (box.height === 0) continue;
    const offsetTop = Number.parseFloat(style.top);
    const offsetBottom = Number.parseFloat(style.bottom);
    if (Number.isFinite(offsetTop) && Math.abs(box.top - (edgeTop + offsetTop)) < 1) top = Math.max(top, box.bottom);
    else if (Number.isFinite(offsetBottom) && Math.abs(box.bottom - (edgeBottom - offsetBottom)) < 1)
      bottom = Math.min(bottom, box.top);
  }
  return { top, bottom };
}

const nearestScroller = (element: Element): Element | null => {
  for (let up = element.parentElement; up !== null; up = up.parentElement) if (scrolls(up)) return up;
  return null;
};

// How far to scroll so that `box` (grown by the margin) stands inside
// `band`: nothing when it does; when it is taller than the band, its top
// at the band's top.
export function scrollNeeded(box: { top: number; bottom: number }, band: { top: number; bottom: number }): number {
  const top = box.top - MARGIN;
  const bottom = box.bottom + MARGIN;
  if (top >= band.top && bottom <= band.bottom) return 0;
  if (top < band.top || bottom - top > band.bottom - band.top) return top - band.top;
  return bottom - band.bottom;
}

// Scrolls each scroller around `element`, innermost first, until the whole
// of it shows clear of their stuck bars.
export function revealWhole(element: HTMLElement): void {
  for (let scroller = nearestScroller(element); scroller !== null; scroller = nearestScroller(scroller)) {
    if (scroller.scrollHeight <= scroller.clientHeight) continue;
    const delta = scrollNeeded(element.getBoundingClientRect(), clearBand(scroller, element));
    if (delta !== 0) scroller.scrollTop += delta;
  }
}
