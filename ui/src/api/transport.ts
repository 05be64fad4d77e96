// The page's side of the bridge to the core. The desktop shell runs a small
// script of its own in an isolated world of the top frame; the two sides talk
// through window events whose details are texts (JSON, or a channel's number
// and a JSON text), so no value of the page is ever evaluated as script.
//
//   page -> shell: "velorin:call"    {id, cmd, args: JSON text}
//   shell -> page: "velorin:message" "<head>\n<payload: JSON text>", the head
//                                    {kind: "reply", id, ok, error?} or
//                                    {kind: "event", name}
//   shell -> page: "velorin:channel"  "<channel>\n<payload: JSON text>"
//
// A payload crosses as the core wrote it, never escaped into the head, so
// the page parses it once: a Snapshot is large. A channel's messages come
// apart from the rest: they are a terminal's output, nearly all of what
// crosses, and each pass over them counts.

const CALL_EVENT = "velorin:call";
const MESSAGE_EVENT = "velorin:message";
const CHANNEL_EVENT = "velorin:channel";

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type EventHandler = (payload: unknown) => void;

const pending = new Map<number, Pending>();
const eventHandlers = new Map<string, Set<EventHandler>>();
const channels = new Map<number, Channel<unknown>>();
let nextCallId = 1;

// A large event payload's text and what it parsed to, for the calls that
// were waiting as it came: a scan or a tool check sends its Snapshot as the
// "scan-finished" event and then once more as its reply, and the reply then
// resolves to the event's value instead of a second parse of megabytes. Only
// a call waiting as the event came can repeat it, so an event with none
// (the core's own scan) is not kept, and one is let go once each of its
// calls has replied. Refresh runs a scan and a tool check at once, whose
// events may come before either reply: two are kept.
const REUSED_PAYLOAD_LENGTH = 65536;
const REUSED_PAYLOADS = 2;
let largeEvents: { text: string; value: unknown; callers: Set<number> }[] = [];
let nextChannelId = 1;
let attached = false;

// A message channel handed to a command as an argument: the core sends its
// messages in order for as long as the command's work lives.
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  // Stops delivery to this channel; later messages are dropped.
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): { __velorinChannel: number } {
    return { __velorinChannel: this.id };
  }
}

function parsePayload(text: unknown): unknown {
  if (typeof text !== "string") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// The value of call `id`'s reply `text` (null for a failed call's); the
// call no longer waits for any event.
function replyPayload(id: number, text: string | null): unknown {
  let match: { value: unknown } | null = null;
  for (const event of largeEvents) {
    if (!event.callers.delete(id) || match !== null || text === null) continue;
    if (text.length === event.text.length && text === event.text) {
      match = { value: event.value };
      event.callers.clear();
    }
  }
  largeEvents = largeEvents.filter((event) => event.callers.size > 0);
  if (match !== null) return match.value;
  return text === null ? null : parsePayload(text);
}

function onMessage(event: Event): void {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  const split = detail.indexOf("\n");
  if (split < 0) return;
  let head: Record<string, unknown>;
  try {
    head = JSON.parse(detail.slice(0, split)) as Record<string, unknown>;
  } catch {
    return;
  }
  if (head === null || typeof head !== "object") return;
  switch (head.kind) {
    case "reply": {
      const call = pending.get(head.id as number);
      if (!call) return;
      pending.delete(head.id as number);
      if (head.ok === true) {
        call.resolve(replyPayload(head.id as number, detail.slice(split + 1)));
      } else {
        replyPayload(head.id as number, null);
        call.reject(typeof head.error === "string" ? head.error : String(head.error));
      }
      break;
    }
    case "event": {
      const handlers = eventHandlers.get(head.name as string);
      if (!handlers) return;
      const text = detail.slice(split + 1);
      const payload = parsePayload(text);
      if (text.length >= REUSED_PAYLOAD_LENGTH && pending.size > 0) {
        largeEvents.push({ text, value: payload, callers: new Set(pending.keys()) });
        if (largeEvents.length > REUSED_PAYLOADS) largeEvents.shift();
      }
      for (const handler of [...handlers]) handler(payload);
      break;
    }
  }
}

// A terminal's output as the core writes it. This engine's JSON parser takes
// longer over a long string than decoding it does, so a message of exactly
// this shape is read by its shape; anything else goes to the parser.
const DATA_HEAD = '{"type":"data","data":"';
const DATA_TAIL = '"}';

function parseChannelPayload(detail: string, start: number): unknown {
  if (detail.startsWith(DATA_HEAD, start) && detail.endsWith(DATA_TAIL)) {
    const data = detail.slice(start + DATA_HEAD.length, detail.length - DATA_TAIL.length);
    if (!/["\\]/.test(data)) return { type: "data", data };
  }
  return parsePayload(detail.slice(start));
}

function onChannelMessage(event: Event): void {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  const split = detail.indexOf("\n");
  if (split <= 0) return;
  const channel = channels.get(Number(detail.slice(0, split)));
  channel?.onmessage(parseChannelPayload(detail, split + 1));
}

function attach(): void {
  if (attached) return;
  attached = true;
  window.addEventListener(MESSAGE_EVENT, onMessage);
  window.addEventListener(CHANNEL_EVENT, onChannelMessage);
}

// Whether the page runs inside the desktop shell (the shell marks the root
// element before the page's script runs).
export function inShell(): boolean {
  return document.documentElement.hasAttribute("data-velorin-shell");
}

// Calls a named operation with a JSON object of arguments. The promise
// resolves with the reply, or rejects with the core's error text as a plain
// string.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  attach();
  const id = nextCallId++;
  let argsText: string;
  try {
    argsText = JSON.stringify(args);
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    window.dispatchEvent(
      new CustomEvent(CALL_EVENT, { detail: JSON.stringify({ id, cmd, args: argsText }) }),
    );
    if (!inShell()) {
      pending.delete(id);
      reject(`${cmd} needs the desktop application`);
    }
  });
}

export type Unlisten = () => void;

// Subscribes to an event the core (or the shell) pushes. Resolves to the
// function that ends the subscription.
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const listenerId = await invoke<number>("event:listen", { event });
  const wrapped = handler as EventHandler;
  let handlers = eventHandlers.get(event);
  if (!handlers) {
    handlers = new Set();
    eventHandlers.set(event, handlers);
  }
  handlers.add(wrapped);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    handlers.delete(wrapped);
    invoke("event:unlisten", { event, id: listenerId }).catch(() => {});
  };
}
