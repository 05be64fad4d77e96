// Stand-in until this part of the window is built.

export function HarnessPage(): null {
  return null;
}
