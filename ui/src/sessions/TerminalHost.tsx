// The box one session's terminal lives in. Every attempt of the runtime
// gets a new connection; the page reaches the current one through register.
import { useEffect, useRef } from "react";
import { hostLabels } from "../api/labels";
import { whenKeyboardFree } from "./keyboardClaim";
import type { RuntimePatch, SessionRuntime } from "./runtime";
import { openTerminalConnection, type TerminalConnection } from "./terminalConnection";
import { terminalMessages } from "./terminalMessages";

export interface TerminalHostProps {
  runtime: SessionRuntime;
  visible: boolean;
  update(id: string, patch: RuntimePatch): void;
  register(id: string, connection: TerminalConnection | null): void;
  // Whether the terminal may take the keyboard on its own as it is shown
  // or connects (not while the keyboard is kept in the list after an End
  // or a Remove).
  mayTakeKeyboard?: boolean;
}

export function TerminalHost({ runtime, visible, update, register, mayTakeKeyboard = true }: TerminalHostProps) {
  const box = useRef<HTMLDivElement>(null);
  const connection = useRef<TerminalConnection | null>(null);
  // The latest callbacks, so a re-render never restarts the terminal.
  const callbacks = useRef({ update, register });
  callbacks.current = { update, register };
  // Read when the keyboard is free, which may be later than the showing.
  const mayTake = useRef(mayTakeKeyboard);
  mayTake.current = mayTakeKeyboard;
  const { id, agent, owner, attempt, connectionState } = runtime;

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const opened = openTerminalConnection(element, owner, {
      args: { recordId: id },
      messages: terminalMessages(hostLabels[agent]),
      onState: (state) => callbacks.current.update(id, { connectionState: state }),
      onError: (text, append) =>
        callbacks.current.update(id, (previous) => ({
          error: append && previous.error ? `${previous.error}\n\n${text}` : text,
        })),
    });
    connection.current = opened;
    callbacks.current.register(id, opened);
    return () => {
      callbacks.current.register(id, null);
      connection.current = null;
      opened.dispose();
    };
  }, [id, agent, owner, attempt]);

  // Shown and connected, the terminal takes the keyboard, but never from a
  // dialog, menu or field the user is typing in.
  useEffect(() => {
    if (!visible || connectionState !== "connected") return;
    return whenKeyboardFree(() => {
      if (mayTake.current) connection.current?.focus();
    });
  }, [visible, connectionState]);

  return <div ref={box} data-terminal={id} className="absolute inset-2 overflow-hidden" />;
}
