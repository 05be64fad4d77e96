// Stand-in until this part of the window is built.

export function DetailsSheet(): null {
  return null;
}
