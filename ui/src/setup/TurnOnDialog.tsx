// Stand-in until this part of the window is built.

export function TurnOnDialog(_props: { open: boolean; onOpenChange: (open: boolean) => void }): null {
  return null;
}
