// One attempt of a session's terminal: an emulator, its start through the
// owner's chain, the send queue of input and sizes, the output channel and
// the one notice that says how the connection ended.
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { TerminalEvent } from "../api/records";
import { Channel } from "../api/transport";
import type { ConnectionOwner } from "./connectionOwner";
import { createEmulator, terminalFontReady } from "./emulator";
import { base64Length, base64ToBytes, encodeBinaryInput, encodeInputText } from "./inputText";
import { attachKeyEncoder } from "./keyEncoder";
import { createOutputFeed } from "./outputFeed";
import { attachTerminalFit } from "./terminalFit";
import type { TerminalMessages } from "./terminalMessages";

export type ConnectionState = "connecting" | "connected" | "disconnected";

export interface TerminalConnection {
  stop(): Promise<void>;
  focus(): void;
  dispose(): void;
}

export interface TerminalConnectionOptions {
  args: { recordId: string };
  messages: TerminalMessages;
  onState(state: ConnectionState): void;
  // append: add the text below the current notice instead of replacing it.
  onError(text: string, append: boolean): void;
}

type SendItem = { type: "input"; data: string } | { type: "resize"; cols: number; rows: number };

export function openTerminalConnection(
  box: HTMLElement,
  owner: ConnectionOwner,
  options: TerminalConnectionOptions,
): TerminalConnection {
  const { messages } = options;
  const emulator = createEmulator();
  const feed = createOutputFeed(emulator, () => document.visibilityState === "hidden");
  options.onState("connecting");

  let alive = true;
  let ended = false;
  let stopping = false;
  let connectionId: string | null = null;
  const queue: SendItem[] = [];
  let drain: Promise<void> | null = null;
  let stopRun: Promise<void> | null = null;
  let detachFit: (() => void) | null = null;
  let detachKeys: (() => void) | null = null;

  const accepting = () => alive && !ended && !stopping;

  // Output the emulator has taken in and the core has not yet been told of.
  // One acknowledgement is in flight at a time; what is taken meanwhile
  // goes with the next, so a flood costs few of them.
  let unacknowledged = 0;
  let acknowledging = false;
  const acknowledge = (bytes: number) => {
    unacknowledged += bytes;
    if (acknowledging || unacknowledged === 0 || connectionId === null) return;
    const id = connectionId;
    const count = unacknowledged;
    unacknowledged = 0;
    acknowledging = true;
    // A terminal that has ended waits for nothing; a failure changes nothing.
    api
      .sessionsAck(id, count)
      .catch(() => {})
      .finally(() => {
        acknowledging = false;
        acknowledge(0);
      });
  };

  const startDrain = (): void => {
    if (connectionId === null || ended || drain !== null || queue.length === 0) return;
    const id = connectionId;
    const run = async () => {
      while (queue.length > 0 && !ended) {
        const item = queue[0];
        try {
          if (item.type === "input") await api.sessionsInput(id, item.data);
          else await api.sessionsResize(id, item.cols, item.rows);
        } catch (error) {
          // The failed item stays queued: it was not confirmed delivered.
          fail(messages.send(item.type, errorText(error)));
          return;
        }
        queue.shift();
      }
    };
    drain = run().then(() => {
      drain = null;
      startDrain();
    });
  };

  const queueInput = (data: string) => {
    if (!accepting()) return;
    queue.push({ type: "input", data });
    startDrain();
  };

  const queueResize = ({ cols, rows }: { cols: number; rows: number }) => {
    // The start itself carries the size until there is a connection id.
    if (!accepting() || connectionId === null) return;
    const last = queue[queue.length - 1];
    // A resize on its way to the core is never altered.
    if (last?.type === "resize" && (queue.length > 1 || drain === null)) {
      last.cols = cols;
      last.rows = rows;
    } else {
      queue.push({ type: "resize", cols, rows });
    }
    startDrain();
  };

  // Only the first failure counts.
  const fail = (text: string) => {
    if (ended) return;
    ended = true;
    if (alive) {
      emulator.setKeyboard(false);
      const pending = queue.some((item) => item.type === "input") ? messages.pending : "";
      options.onError(text + pending, false);
      options.onState("disconnected");
    }
    stop().catch(() => {});
  };

  const onMessage = (message: TerminalEvent) => {
    // The core asking, while the output waits for the page, whether the
    // page is still there: receiving it is the answer.
    if (message.type === "probe") return;
    if (!accepting()) {
      // Output nobody shows any more still frees the core to go on.
      if (message.type === "data") acknowledge(base64Length(message.data));
      return;
    }
    if (message.type === "data") {
      let bytes: Uint8Array;
      try {
        bytes = base64ToBytes(message.data);
      } catch (error) {
        fail(messages.output(errorText(error)));
        return;
      }
      if (bytes.length === 0) return;
      feed.write(bytes, () => acknowledge(bytes.length));
    } else if (message.type === "error") {
      fail(messages.runtime(message.message));
    } else {
      fail(messages.closed);
    }
  };

  const channel = new Channel<TerminalEvent>(onMessage);
  const subscriptions = [
    emulator.onData((text) => queueInput(encodeInputText(text))),
    emulator.onBinary((data) => queueInput(encodeBinaryInput(data))),
    emulator.onResize(queueResize),
  ];

  function stop(): Promise<void> {
    if (stopRun) return stopRun;
    stopping = true;
    if (alive) emulator.setKeyboard(false);
    const run = owner.transition(async () => {
      // Queued input and sizes are delivered before the end.
      startDrain();
      while (drain) await drain;
      if (connectionId !== null) {
        const id = connectionId;
        await api.sessionsStop(id);
        connectionId = null;
        if (owner.connection === id) owner.connection = null;
      }
      ended = true;
      if (alive) options.onState("disconnected");
    });
    const current: Promise<void> = run.catch((error: unknown) => {
      // Forgotten, so the next stop() tries again; still stopping.
      if (stopRun === current) stopRun = null;
      options.onError(messages.stop(errorText(error)), true);
      throw error;
    });
    stopRun = current;
    return current;
  }

  owner
    .transition(async () => {
      if (!alive || stopping) return;
      if (owner.connection !== null) {
        await api.sessionsStop(owner.connection);
        owner.connection = null;
      }
      await terminalFontReady();
      if (!alive || stopping) return;
      emulator.open(box);
      detachKeys = attachKeyEncoder(emulator);
      detachFit = attachTerminalFit(emulator, box);
      const cols = emulator.cols;
      const rows = emulator.rows;
      const reply = await api.sessionsStart(options.args.recordId, cols, rows, channel);
      connectionId = reply.id;
      owner.connection = reply.id;
      // Output taken in before the reply is acknowledged now.
      acknowledge(0);
      if (!alive || ended || stopping) return;
      if (reply.windowsBuild !== null) emulator.setWindowsPty(reply.windowsBuild);
      if (emulator.cols !== cols || emulator.rows !== rows) {
        queue.unshift({ type: "resize", cols: emulator.cols, rows: emulator.rows });
      }
      options.onState("connected");
      startDrain();
    })
    .catch((error: unknown) => fail(messages.start(errorText(error))));

  return {
    stop,
    focus() {
      if (accepting()) emulator.focus();
    },
    dispose() {
      if (!alive) return;
      alive = false;
      channel.close();
      detachFit?.();
      detachKeys?.();
      for (const subscription of subscriptions) subscription.dispose();
      stop().catch(() => {});
      emulator.dispose();
    },
  };
}
