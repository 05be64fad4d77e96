// The keyboard is never dropped on the page's body. When the element that
// has it goes away (a row removed by its own Unlink, a page left by one of
// its controls, the sidebar drawn anew as it folds), the browser leaves the
// focus on the body and the next Tab would start again at the top of the
// window. The keeper notices and gives the keyboard to the element that
// stands for the lost one (see standIn), brought into view. Dialogs, menus
// and lists give the keyboard back themselves; while one is open the keeper
// waits.
import { focusQuietly, type KeyboardPlace, keyboardPlace, standIn } from "./keyboardHolder";

const LAYER = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]';

export function keepKeyboard(): () => void {
  // Where the keyboard is, found when it arrives: once its element is gone,
  // what stood around it is what is left to go by.
  let place: KeyboardPlace | null = null;
  let pending: HTMLElement | null = null;

  const placeNow = (): KeyboardPlace | null => {
    if (pending !== null) {
      place = pending.isConnected ? keyboardPlace(pending) : place;
      pending = null;
    }
    return place;
  };

  const onFocusIn = (event: FocusEvent) => {
    const element = event.target;
    if (!(element instanceof HTMLElement) || element.closest(LAYER)) {
      place = null;
      pending = null;
      return;
    }
    // Measured later, once the page has settled: focus moves often.
    pending = element;
    queueMicrotask(placeNow);
  };

  const observer = new MutationObserver(() => {
    const active = document.activeElement;
    if (active !== null && active !== document.body) {
      placeNow();
      return;
    }
    const lost = placeNow();
    if (lost === null || lost.holder.isConnected || document.querySelector(LAYER)) return;
    place = null;
    const target = standIn(lost);
    if (target !== null) focusQuietly(target, true);
  });
  observer.observe(document.body, { childList: true, subtree: true });
  document.addEventListener("focusin", onFocusIn, true);
  return () => {
    observer.disconnect();
    document.removeEventListener("focusin", onFocusIn, true);
  };
}
