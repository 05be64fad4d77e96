// The surface of the terminal emulator the terminal view uses, and its one
// real implementation over xterm.js. Everything else in this folder speaks
// only to `TerminalEmulator`, so tests drive the view through a small fake.
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
// Symbols that Geist Mono lacks (the play sign of Claude Code's prompt and
// the rest of the technical and shape blocks); the page loads the file only
// once such a character is drawn.
import "@fontsource/noto-sans-symbols-2/symbols-400.css";

export interface Disposable {
  dispose(): void;
}

export interface EscapeIdentifier {
  prefix?: string;
  final: string;
}

export interface TerminalEmulator {
  readonly cols: number;
  readonly rows: number;
  // The element that takes the keyboard (exists once opened).
  readonly textarea: HTMLTextAreaElement | undefined;
  // True while the session holds synchronized output (private mode 2026).
  readonly synchronizedOutput: boolean;
  open(box: HTMLElement): void;
  // `parsed` runs once the emulator has taken these bytes in.
  write(bytes: Uint8Array, parsed?: () => void): void;
  // Takes the bytes in before it returns, instead of on the emulator's
  // timers, which a hidden page runs rarely. Only while no write waits (it
  // would come after these); false when the emulator cannot, and took
  // nothing.
  writeNow(bytes: Uint8Array): boolean;
  // Hands text to the emulator as if it was typed: it comes back as data.
  input(text: string): void;
  setKeyboard(enabled: boolean): void;
  setWindowsPty(buildNumber: number): void;
  focus(): void;
  resize(cols: number, rows: number): void;
  refresh(start: number, end: number): void;
  // The whole cells that fit the emulator's element, when it has a size.
  proposeDimensions(): { cols: number; rows: number } | undefined;
  hasSelection(): boolean;
  getSelection(): string;
  onData(listener: (text: string) => void): Disposable;
  onBinary(listener: (bytes: string) => void): Disposable;
  onResize(listener: (size: { cols: number; rows: number }) => void): Disposable;
  onWriteParsed(listener: () => void): Disposable;
  onRender(listener: () => void): Disposable;
  // The handler answers true when the emulator should handle the key itself.
  setKeyHandler(handler: ((event: KeyboardEvent) => boolean) | null): void;
  registerCsiHandler(id: EscapeIdentifier, handler: (params: (number | number[])[]) => boolean): Disposable;
  registerEscHandler(id: EscapeIdentifier, handler: () => boolean): Disposable;
  dispose(): void;
}

// The same for every session and every theme.
export const terminalFontFamily = "Geist Mono Variable";
// Where the terminal font has no glyph for a character.
export const terminalSymbolFontFamily = "Noto Sans Symbols 2";
export const terminalFontSize = 13;
export const terminalBackground = "#191917";

export function createEmulator(): TerminalEmulator {
  const terminal = new Terminal({
    fontFamily: `"${terminalFontFamily}", "${terminalSymbolFontFamily}", monospace`,
    fontSize: terminalFontSize,
    scrollback: 5000,
    cursorBlink: true,
    theme: { background: terminalBackground, foreground: "#f1e9da", cursor: "#e17a60" },
    allowProposedApi: true,
  });
  terminal.loadAddon(new Unicode11Addon());
  terminal.unicode.activeVersion = "11";
  const fit = new FitAddon();
  terminal.loadAddon(fit);

  return {
    get cols() {
      return terminal.cols;
    },
    get rows() {
      return terminal.rows;
    },
    get textarea() {
      return terminal.textarea;
    },
    get synchronizedOutput() {
      return terminal.modes.synchronizedOutputMode;
    },
    open: (box) => {
      terminal.open(box);
      // Under WebDriver (the end-to-end checks) the box lets a check read
      // the emulator's lines, of which the screen shows only the last few.
      if (typeof navigator !== "undefined" && navigator.webdriver) {
        Object.assign(box, { terminalLines: () => bufferLines(terminal) });
      }
    },
    write: (bytes, parsed) => terminal.write(bytes, parsed),
    writeNow: (bytes) => {
      // xterm.js keeps its synchronous write on its core only.
      const core = (terminal as unknown as { _core?: { writeSync?: (data: Uint8Array) => void } })._core;
      if (typeof core?.writeSync !== "function") return false;
      core.writeSync(bytes);
      return true;
    },
    input: (text) => terminal.input(text, true),
    setKeyboard: (enabled) => {
      terminal.options.disableStdin = !enabled;
    },
    setWindowsPty: (buildNumber) => {
      terminal.options.windowsPty = { backend: "conpty", buildNumber };
    },
    focus: () => terminal.focus(),
    resize: (cols, rows) => terminal.resize(cols, rows),
    refresh: (start, end) => terminal.refresh(start, end),
    proposeDimensions: () => fit.proposeDimensions(),
    hasSelection: () => terminal.hasSelection(),
    getSelection: () => terminal.getSelection(),
    onData: (listener) => terminal.onData(listener),
    onBinary: (listener) => terminal.onBinary(listener),
    onResize: (listener) => terminal.onResize(listener),
    onWriteParsed: (listener) => terminal.onWriteParsed(listener),
    onRender: (listener) => terminal.onRender(() => listener()),
    setKeyHandler: (handler) => terminal.attachCustomKeyEventHandler(handler ?? (() => true)),
    registerCsiHandler: (id, handler) => terminal.parser.registerCsiHandler(id, handler),
    registerEscHandler: (id, handler) => terminal.parser.registerEscHandler(id, handler),
    dispose: () => terminal.dispose(),
  };
}

function bufferLines(terminal: Terminal): string[] {
  const buffer = terminal.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  return lines;
}

// Resolves once the terminal's font at its size has loaded and the
// document's fonts are ready, so cells are measured in that font.
export async function terminalFontReady(): Promise<void> {
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts) return;
  await fonts.load(`${terminalFontSize}px "${terminalFontFamily}"`);
  await fonts.ready;
}
