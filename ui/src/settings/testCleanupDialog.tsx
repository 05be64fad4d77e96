// Test support for the clean-up dialogs.
import { act, type ComponentType, useState } from "react";
import { vi } from "vitest";

export interface OpenableDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// The dialog as the Settings page holds it: open and closed by the page,
// which stays mounted in between ("reopen" opens it again).
export function HeldByPage({ dialog: Dialog }: { dialog: ComponentType<OpenableDialogProps> }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <Dialog open={open} onOpenChange={setOpen} />
    </>
  );
}

export const box = (id: string) => document.getElementById(id) as HTMLInputElement | null;

// One second of fake time at a time: each tick is drawn before the next
// one is armed.
export const seconds = (n: number) => {
  for (let i = 0; i < n; i++) act(() => vi.advanceTimersByTime(1000));
};
