// The two text fonts the shell is drawn with, asked for once: the first
// script asks for them beside the application's script, and the shell waits
// until they have loaded or failed, so it never shows a fallback font; a
// failed font does not stop the start.
let loading: Promise<unknown> | null = null;

export function loadTextFonts(): Promise<unknown> {
  loading ??= Promise.allSettled([
    document.fonts.load('13px "Geist Variable"'),
    document.fonts.load('13px "Geist Mono Variable"'),
  ]);
  return loading;
}
