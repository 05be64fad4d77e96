// Turns modified keys the emulator would send ambiguously (or not at all)
// into CSI-u sequences, and into win32-input-mode key records while the
// session asks for them, so an agent can tell Shift+Enter from Enter.
import { clipboard } from "../api/desktop";
import type { TerminalEmulator } from "./emulator";

const ESC = "\x1b";

const keyNumbers: Record<string, number> = { Enter: 13, Tab: 9, Backspace: 127, Escape: 27 };

const hasMode = (params: (number | number[])[], mode: number) =>
  params.some((param) => (Array.isArray(param) ? param[0] === mode : param === mode));

// The id of a physical key: its code, or its value when it has no code.
const keyId = (event: KeyboardEvent) => event.code || event.key;

export function attachKeyEncoder(emulator: TerminalEmulator): () => void {
  let win32 = false;
  let composing = false;
  // Text to send when a key goes up (null: nothing, but its events are ours).
  const releases = new Map<string, string | null>();

  const send = (text: string) => emulator.input(text);

  // The hooks only watch: the emulator still handles every sequence.
  const hooks = [
    emulator.registerCsiHandler({ prefix: "?", final: "h" }, (params) => {
      if (hasMode(params, 9001)) win32 = true;
      return false;
    }),
    emulator.registerCsiHandler({ prefix: "?", final: "l" }, (params) => {
      if (hasMode(params, 9001)) win32 = false;
      return false;
    }),
    emulator.registerEscHandler({ final: "c" }, () => {
      win32 = false;
      releases.clear();
      return false;
    }),
  ];

  const textarea = emulator.textarea;
  const onCompositionStart = () => {
    composing = true;
    releases.clear();
  };
  const onCompositionEnd = () => {
    composing = false;
  };
  textarea?.addEventListener("compositionstart", onCompositionStart);
  textarea?.addEventListener("compositionend", onCompositionEnd);

  emulator.setKeyHandler((event) => {
    if (composing || event.isComposing || event.keyCode === 229 || event.getModifierState?.("AltGraph")) return true;
    const id = keyId(event);
    if (event.type === "keyup" && releases.has(id)) {
      event.preventDefault();
      const text = releases.get(id);
      releases.delete(id);
      if (text) send(text);
      return false;
    }
    if (event.type === "keypress" && releases.has(id)) {
      event.preventDefault();
      return false;
    }

    const sum = (event.shiftKey ? 1 : 0) + (event.altKey ? 2 : 0) + (event.ctrlKey ? 4 : 0) + (event.metaKey ? 8 : 0);
    if (sum === 0) return true;
    let number: number | undefined = keyNumbers[event.key];
    const single = [...event.key].length === 1;
    if (
      number === undefined &&
      single &&
      (event.ctrlKey || event.altKey || (event.metaKey && (event.key === "v" || event.key === "V")))
    ) {
      number = event.key.toLowerCase().codePointAt(0);
    }
    if (number === undefined) return true;

    event.preventDefault();
    if (event.type !== "keydown") return false;

    // Ctrl+Shift+C copies a selection instead of reaching the session.
    if (sum === 5 && number === 99 && emulator.hasSelection()) {
      void clipboard.writeText(emulator.getSelection()).catch(() => {});
      releases.set(id, null);
      return false;
    }
    if (win32 && event.key === "Enter" && !event.metaKey) {
      const state = (event.shiftKey ? 16 : 0) + (event.altKey ? 2 : 0) + (event.ctrlKey ? 8 : 0);
      send(`${ESC}[13;28;13;1;${state};1_`);
      releases.set(id, `${ESC}[13;28;13;0;${state};1_`);
      return false;
    }
    releases.set(id, null);
    send(`${ESC}[${number};${sum + 1}u`);
    return false;
  });

  return () => {
    for (const hook of hooks) hook.dispose();
    textarea?.removeEventListener("compositionstart", onCompositionStart);
    textarea?.removeEventListener("compositionend", onCompositionEnd);
    emulator.setKeyHandler(null);
  };
}
