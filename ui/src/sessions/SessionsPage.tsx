// Stand-in until this part of the window is built.

export function SessionsPage(_props: { shown: boolean }): null {
  return null;
}
