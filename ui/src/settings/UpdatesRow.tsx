// Stand-in until this part of the window is built.

export function UpdatesRow(): null {
  return null;
}
