// Stand-in until this part of the window is built.
export function HarnessBanner(): null {
  return null;
}
