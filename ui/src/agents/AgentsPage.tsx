// Stand-in until this part of the window is built.

export function AgentsPage(): null {
  return null;
}
