// Who has the keyboard when a dialog opens, so that closing the dialog can
// give it back. A dialog opened by a click would find the clicked button
// holding the focus; what the user was typing in before that click (a
// terminal, a field) is what should get the keys again.

// Input types that take no typed text.
const NOT_TYPED = new Set(["button", "submit", "reset", "checkbox", "radio", "range", "color", "file", "image"]);

// Whether keys typed at `element` become text or a choice there: a field, a
// select, an editable element, a terminal's text area.
export function takesTyping(element: Element): boolean {
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) return !NOT_TYPED.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

// The last pointer press and what had the focus just before it (the press
// may move the focus to the pressed control). It holds until its click has
// been handled, so only a dialog that the click opens asks for it; a key
// forgets it at once: a dialog opened from the keyboard opens from where the
// focus is.
let lastPress: { target: EventTarget | null; before: Element | null } | null = null;

if (typeof document !== "undefined") {
  document.addEventListener(
    "pointerdown",
    (event) => {
      lastPress = { target: event.target, before: document.activeElement };
    },
    true,
  );
  document.addEventListener(
    "click",
    () => {
      const press = lastPress;
      setTimeout(() => {
        if (lastPress === press) lastPress = null;
      });
    },
    true,
  );
  document.addEventListener(
    "keydown",
    () => {
      lastPress = null;
    },
    true,
  );
}

// What has the keyboard now, asked as a dialog opens: the focused element,
// unless a pointer press just put the focus on a control (or on nothing).
// Then a field the user was typing in before the press keeps the keyboard;
// else the pressed control holds it only inside the dialog underneath (given
// back elsewhere, it would show its tooltip). Null when nothing in
// particular has the keyboard.
export function keyboardHolder(): HTMLElement | null {
  const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const focused = active === document.body ? null : active;
  const press = lastPress;
  const pressed =
    press !== null && (focused === null || (press.target instanceof Node && focused.contains(press.target)));
  if (!pressed || (focused !== null && takesTyping(focused))) return focused;
  const before = press.before;
  if (before instanceof HTMLElement && before !== focused && before.isConnected && takesTyping(before)) return before;
  return focused?.closest('[role="dialog"]') ? focused : null;
}

// Gives the keyboard back to `holder` as a dialog closes. Leaves it alone
// when something else took the focus meanwhile (outside `closing`, the
// dialog's own element), or when the holder is gone. Returns whether the
// focus is settled (given back, or taken by something else).
export function giveKeyboardBack(holder: HTMLElement | null, closing: Element | null): boolean {
  const active = document.activeElement;
  const free =
    active === null || active === document.body || !active.isConnected || (closing?.contains(active) ?? false);
  if (!free) return true;
  if (!holder?.isConnected) return false;
  holder.focus({ preventScroll: true });
  return document.activeElement === holder;
}
