// When a terminal may take the keyboard on its own (on connecting, on being
// shown): never from where the user is typing. While a dialog, menu or list
// is open, or a text field, a select or an editable element outside the
// terminals has the focus, the terminal waits until that is over.
import { onFocusMove } from "../widgets/focusWatch";
import { inTerminal, takesTyping } from "../widgets/keyboardHolder";

const OPEN_LAYERS = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]';

export function keyboardIsFree(): boolean {
  if (document.querySelector(OPEN_LAYERS)) return false;
  const active = document.activeElement;
  if (!active || active === document.body) return true;
  // A terminal's own text area: the one shown before this one.
  if (inTerminal(active)) return true;
  return !takesTyping(active);
}

// Runs `take` once the keyboard is free: now, or when a dialog, menu or list
// closes or the focus moves off a field. Returns a function that stops
// waiting.
export function whenKeyboardFree(take: () => void): () => void {
  if (keyboardIsFree()) {
    take();
    return () => {};
  }
  let waiting = true;
  const check = () => {
    if (!waiting || !keyboardIsFree()) return;
    stop();
    take();
  };
  // Dialogs, menus and lists open in portals, children of the body; a focus
  // leaving a field is followed once it has arrived elsewhere.
  const unfollow = onFocusMove(check);
  const stop = () => {
    waiting = false;
    unfollow();
  };
  return stop;
}
