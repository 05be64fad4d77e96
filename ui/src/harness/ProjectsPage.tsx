// Stand-in until this part of the window is built.

export function ProjectsPage(): null {
  return null;
}
