// Stand-in until this part of the window is built.

export function ReviewPage(): null {
  return null;
}
