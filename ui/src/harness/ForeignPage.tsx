// Stand-in until this part of the window is built.

export function ForeignPage(): null {
  return null;
}
