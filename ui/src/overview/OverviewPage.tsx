// Stand-in until this part of the window is built.

export function OverviewPage(): null {
  return null;
}
