// Hands a terminal's output to its emulator, in order. A shown page lets the
// emulator take it in on its own timers. A hidden page (the window closed to
// the tray, minimised, started hidden) runs its timers rarely (from a dozen
// times a second down to once), and the core sends no more output than the
// page has acknowledged taking in: the agent would crawl. So while the page is hidden the output is taken in
// as it arrives (nothing is drawn until the page shows again); what arrives
// while earlier output still waits for the timers waits behind it.
import type { TerminalEmulator } from "./emulator";

export interface OutputFeed {
  // `parsed` runs once the emulator has taken the bytes in.
  write(bytes: Uint8Array, parsed: () => void): void;
}

export function createOutputFeed(emulator: TerminalEmulator, hidden: () => boolean): OutputFeed {
  // Writes handed to the emulator's timers and not yet taken in.
  let pending = 0;
  // Output held back behind them; only ever non-empty while `pending` is.
  const waiting: Array<{ bytes: Uint8Array; parsed: () => void }> = [];

  const handOver = (bytes: Uint8Array, parsed: () => void) => {
    if (pending === 0 && hidden() && emulator.writeNow(bytes)) {
      parsed();
      return;
    }
    pending++;
    emulator.write(bytes, () => {
      pending--;
      parsed();
      // Not from inside the emulator's own write loop: the waiting output
      // goes on once that loop has finished.
      if (pending === 0 && waiting.length > 0) queueMicrotask(release);
    });
  };

  const release = () => {
    if (pending > 0) return;
    for (const item of waiting.splice(0)) handOver(item.bytes, item.parsed);
  };

  return {
    write(bytes, parsed) {
      if (waiting.length > 0 || (pending > 0 && hidden())) waiting.push({ bytes, parsed });
      else handOver(bytes, parsed);
    },
  };
}
