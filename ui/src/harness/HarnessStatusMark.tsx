// Stand-in until this part of the window is built.

export function HarnessStatusMark(): null {
  return null;
}
