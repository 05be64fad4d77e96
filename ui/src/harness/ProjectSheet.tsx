// Stand-in until this part of the window is built.

export function ProjectSheet(): null {
  return null;
}
