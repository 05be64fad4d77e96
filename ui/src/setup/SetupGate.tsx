// Stand-in until this part of the window is built.

export function SetupGate(): null {
  return null;
}
