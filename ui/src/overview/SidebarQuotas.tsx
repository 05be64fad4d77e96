// Stand-in until this part of the window is built.

export function SidebarQuotas(_props: { collapsed: boolean }): null {
  return null;
}
