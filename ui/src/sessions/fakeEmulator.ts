// A stand-in for the terminal emulator in tests: it records what the view
// asks of it and lets a test play the emulator's side (typed text, size
// changes, escape sequences, renders).
import type { Disposable, EscapeIdentifier, TerminalEmulator } from "./emulator";

type Listener<T> = (value: T) => void;

class Emitter<T> {
  private listeners = new Set<Listener<T>>();
  on(listener: Listener<T>): Disposable {
    this.listeners.add(listener);
    return { dispose: () => this.listeners.delete(listener) };
  }
  emit(value: T): void {
    for (const listener of [...this.listeners]) listener(value);
  }
  get size(): number {
    return this.listeners.size;
  }
}

export class FakeEmulator implements TerminalEmulator {
  cols = 80;
  rows = 24;
  textarea: HTMLTextAreaElement | undefined = undefined;
  synchronizedOutput = false;
  keyboard = true;
  opened = false;
  disposed = false;
  focused = 0;
  windowsPty: number | null = null;
  selection = "";
  written: Uint8Array[] = [];
  refreshed: Array<[number, number]> = [];
  // What a fit would propose for the box.
  proposed: { cols: number; rows: number } | undefined = { cols: 80, rows: 24 };
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null;
  readonly data = new Emitter<string>();
  readonly binary = new Emitter<string>();
  readonly resized = new Emitter<{ cols: number; rows: number }>();
  readonly parsed = new Emitter<void>();
  readonly rendered = new Emitter<void>();
  private csi: Array<{ id: EscapeIdentifier; handler: (params: (number | number[])[]) => boolean }> = [];
  private esc: Array<{ id: EscapeIdentifier; handler: () => boolean }> = [];

  open(): void {
    this.opened = true;
    this.textarea = document.createElement("textarea");
  }
  // The callbacks of writes the emulator has not taken in yet.
  unparsed: Array<() => void> = [];
  write(bytes: Uint8Array, parsed?: () => void): void {
    this.written.push(bytes);
    if (parsed) this.unparsed.push(parsed);
  }
  // How many writes were taken in at once; `canWriteNow` false plays an
  // emulator without that way.
  writtenNow = 0;
  canWriteNow = true;
  writeNow(bytes: Uint8Array): boolean {
    if (!this.canWriteNow) return false;
    if (this.unparsed.length > 0) throw new Error("a write taken in at once would overtake a waiting one");
    this.written.push(bytes);
    this.writtenNow++;
    return true;
  }
  // The emulator takes in every write so far.
  parseAll(): void {
    for (const parsed of this.unparsed.splice(0)) parsed();
  }
  input(text: string): void {
    if (this.keyboard) this.data.emit(text);
  }
  setKeyboard(enabled: boolean): void {
    this.keyboard = enabled;
  }
  setWindowsPty(buildNumber: number): void {
    this.windowsPty = buildNumber;
  }
  focus(): void {
    this.focused++;
  }
  resize(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
    this.resized.emit({ cols, rows });
  }
  refresh(start: number, end: number): void {
    this.refreshed.push([start, end]);
  }
  proposeDimensions() {
    return this.proposed;
  }
  hasSelection(): boolean {
    return this.selection !== "";
  }
  getSelection(): string {
    return this.selection;
  }
  onData = (listener: Listener<string>) => this.data.on(listener);
  onBinary = (listener: Listener<string>) => this.binary.on(listener);
  onResize = (listener: Listener<{ cols: number; rows: number }>) => this.resized.on(listener);
  onWriteParsed = (listener: () => void) => this.parsed.on(listener);
  onRender = (listener: () => void) => this.rendered.on(listener);
  setKeyHandler(handler: ((event: KeyboardEvent) => boolean) | null): void {
    this.keyHandler = handler;
  }
  registerCsiHandler(id: EscapeIdentifier, handler: (params: (number | number[])[]) => boolean): Disposable {
    const entry = { id, handler };
    this.csi.push(entry);
    return { dispose: () => (this.csi = this.csi.filter((e) => e !== entry)) };
  }
  registerEscHandler(id: EscapeIdentifier, handler: () => boolean): Disposable {
    const entry = { id, handler };
    this.esc.push(entry);
    return { dispose: () => (this.esc = this.esc.filter((e) => e !== entry)) };
  }
  dispose(): void {
    this.disposed = true;
  }

  // The session sends CSI <prefix> <params> <final>.
  sendCsi(prefix: string, params: number[], final: string): void {
    for (const { id, handler } of this.csi) if ((id.prefix ?? "") === prefix && id.final === final) handler(params);
  }
  sendEsc(final: string): void {
    for (const { id, handler } of this.esc) if (id.final === final) handler();
  }
  // A user types or pastes a chunk.
  type(text: string): void {
    this.input(text);
  }
  // A key event as the emulator would see it; true when the emulator
  // handles it itself.
  key(type: "keydown" | "keypress" | "keyup", init: KeyboardEventInit): { handled: boolean; prevented: boolean } {
    const event = new KeyboardEvent(type, { cancelable: true, ...init });
    // As browsers do: AltGraph is its own modifier, not Alt.
    const altGraph = init.modifierAltGraph === true;
    Object.defineProperty(event, "getModifierState", {
      value: (name: string) => (name === "AltGraph" ? altGraph : false),
    });
    const handled = this.keyHandler ? this.keyHandler(event) : true;
    return { handled, prevented: event.defaultPrevented };
  }
}
