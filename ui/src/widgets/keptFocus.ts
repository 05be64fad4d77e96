// A control that disables itself while its work runs would drop the
// keyboard: the browser moves the focus of a disabled control to the page's
// body, and the next Tab starts again at the top of the window. A control
// that is focused as it becomes disabled stays focusable and only says it is
// disabled (aria-disabled) until the keyboard leaves it; meanwhile a click
// or Enter does nothing.
import { type FocusEvent, type MouseEvent, useReducer, useRef } from "react";

export interface KeptFocus {
  // On the control's element.
  ref: (element: HTMLButtonElement | null) => void;
  // Whether the control is disabled and must keep its focus: draw it with
  // aria-disabled instead of disabled.
  held: boolean;
  // The disabled attribute to give the control.
  disabled: boolean;
  onBlur: (event: FocusEvent<HTMLButtonElement>) => void;
  // Wraps the control's click handler: a held control ignores clicks.
  onClick: <E extends MouseEvent<HTMLButtonElement>>(handler?: (event: E) => void) => (event: E) => void;
}

export function useKeptFocus(disabled: boolean | undefined, onBlur?: (event: FocusEvent<HTMLButtonElement>) => void): KeptFocus {
  const element = useRef<HTMLButtonElement | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  // Read as the control is drawn, before the attribute changes: the focus is
  // still there.
  const held = disabled === true && element.current !== null && element.current === document.activeElement;
  return {
    ref: (node) => {
      element.current = node;
    },
    held,
    disabled: disabled === true && !held,
    onBlur: (event) => {
      onBlur?.(event);
      // Leaving, a held control becomes disabled for good.
      if (held) redraw();
    },
    onClick: (handler) => (event) => {
      if (held) {
        event.preventDefault();
        return;
      }
      handler?.(event);
    },
  };
}
