// Keeps the emulator's columns and rows fitted to its box. A burst of size
// signals yields one fit 100 ms after the last; a box without a size (a
// hidden layer) and synchronized output postpone the fit until output or a
// render finds it possible.
import type { TerminalEmulator } from "./emulator";

export const FIT_DELAY_MS = 100;

export function attachTerminalFit(emulator: TerminalEmulator, box: HTMLElement): () => void {
  let attached = true;
  let due = true;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const attempt = () => {
    if (!attached || !due) return;
    if (box.clientWidth <= 0 || box.clientHeight <= 0) return;
    if (emulator.synchronizedOutput) {
      // Resizing mid-frame would tear it; repaint and try again later.
      emulator.refresh(0, emulator.rows - 1);
      return;
    }
    due = false;
    const size = emulator.proposeDimensions();
    if (!size || !Number.isFinite(size.cols) || !Number.isFinite(size.rows)) return;
    if (size.cols !== emulator.cols || size.rows !== emulator.rows) emulator.resize(size.cols, size.rows);
  };

  const signal = () => {
    due = false;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      due = true;
      attempt();
    }, FIT_DELAY_MS);
  };

  const afterOutput = () => {
    if (!emulator.synchronizedOutput) attempt();
  };

  const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(signal) : null;
  observer?.observe(box);
  window.addEventListener("resize", signal);
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  fonts?.addEventListener?.("loadingdone", signal);
  const subscriptions = [emulator.onWriteParsed(afterOutput), emulator.onRender(afterOutput)];

  attempt();

  return () => {
    attached = false;
    if (timer !== null) clearTimeout(timer);
    observer?.disconnect();
    window.removeEventListener("resize", signal);
    fonts?.removeEventListener?.("loadingdone", signal);
    for (const subscription of subscriptions) subscription.dispose();
  };
}
