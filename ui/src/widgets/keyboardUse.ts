// Whether the user is moving about with the keyboard (a key went down
// since the last pointer press), marked on the document's element as
// data-keyboard. The page's styles then ring every focused control: the
// browser's own rule leaves some unmarked (a dialog's first control, focused
// by a script as the dialog opens from the keyboard), and some controls are
// drawn with no ring of their own.
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph"]);

export function followKeyboardUse(target: Window = window): () => void {
  const root = target.document.documentElement;
  const onKeyDown = (event: KeyboardEvent) => {
    if (!MODIFIERS.has(event.key)) root.setAttribute("data-keyboard", "");
  };
  const onPointerDown = () => root.removeAttribute("data-keyboard");
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("pointerdown", onPointerDown, true);
  return () => {
    target.removeEventListener("keydown", onKeyDown, true);
    target.removeEventListener("pointerdown", onPointerDown, true);
    root.removeAttribute("data-keyboard");
  };
}
