// Stand-in until this part of the window is built.

export function SettingsPage(): null {
  return null;
}
