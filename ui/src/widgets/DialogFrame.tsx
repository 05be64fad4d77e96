import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { type ReactNode, type RefObject, useRef } from "react";
import { useT } from "../i18n/i18n";
import { Button } from "./Button";
import { cn } from "./cn";
import { keyboardHolder, placeOfKeyboard } from "./focusWatch";
import { giveKeyboardBack, type KeyboardPlace } from "./keyboardHolder";

export const DialogRoot = Dialog.Root;
export const DialogTrigger = Dialog.Trigger;
export const DialogClose = Dialog.Close;

export interface DialogContentProps {
  children: ReactNode;
  className?: string;
  // The close button in the corner (left out when false).
  showClose?: boolean;
  // Whether a click or a focus outside the dialog closes it; a dialog whose
  // closing is an answer leaves that to the user's own buttons and Escape.
  closeOnOutside?: boolean;
  // What takes the focus as the dialog opens (else its first control).
  initialFocus?: RefObject<HTMLElement | null>;
  // What had the keyboard when the user asked for the dialog, for a dialog
  // that opens only after some work: by then the focus may have moved.
  opener?: HTMLElement | null;
}

// A centred modal dialog over a light overlay. It may open without a trigger
// (from an event, over another dialog, from a click that left the focus
// where it was), so it remembers what had the keyboard as it opened and
// gives the keyboard back to that as it closes, however it closes: the
// terminal the user was typing in, the dialog underneath, the button that
// opened it, or, when the answer removed that button, the same place in its
// list.
export function DialogContent({
  children,
  className,
  showClose = true,
  closeOnOutside = true,
  initialFocus,
  opener,
}: DialogContentProps) {
  const t = useT();
  const holder = useRef<KeyboardPlace | null>(null);
  const content = useRef<HTMLDivElement>(null);
  // The dialog's element as it was open: gone from the ref by its closing.
  const opened = useRef<HTMLElement | null>(null);
  return (
    <Dialog.Portal>
      <Dialog.Overlay className="fixed inset-0 z-50 bg-black/20" />
      <Dialog.Content
        ref={content}
        onOpenAutoFocus={(event) => {
          opened.current = content.current;
          holder.current = placeOfKeyboard(opener?.isConnected ? opener : keyboardHolder(), content.current);
          const first = initialFocus?.current;
          if (first) {
            event.preventDefault();
            first.focus();
          }
        }}
        onCloseAutoFocus={(event) => {
          if (giveKeyboardBack(holder.current, opened.current)) event.preventDefault();
          holder.current = null;
          opened.current = null;
        }}
        onInteractOutside={closeOnOutside ? undefined : (event) => event.preventDefault()}
        className={cn(
          "fixed top-1/2 left-1/2 z-50 grid w-full max-w-[calc(100%-2rem)] -translate-x-1/2 -translate-y-1/2 gap-4 rounded-lg border bg-background p-5 shadow-lg sm:max-w-lg",
          className,
        )}
      >
        {children}
        {showClose && (
          <Dialog.Close className="absolute top-3 right-3 rounded-sm p-1 text-muted-foreground opacity-70 hover:opacity-100">
            <X className="size-4" />
            <span className="sr-only">{t("Close")}</span>
          </Dialog.Close>
        )}
      </Dialog.Content>
    </Dialog.Portal>
  );
}

export function DialogHeader({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cn("flex flex-col gap-1.5", className)}>{children}</div>;
}

export function DialogTitle({ children, className }: { children: ReactNode; className?: string }) {
  return <Dialog.Title className={cn("text-lg leading-none font-semibold", className)}>{children}</Dialog.Title>;
}

export function DialogDescription({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <Dialog.Description className={cn("text-sm text-muted-foreground", className)}>{children}</Dialog.Description>
  );
}

// The buttons stack in reverse order on narrow windows; `showClose` adds a
// "Close" button of its own.
export function DialogFooter({
  children,
  className,
  showClose = false,
}: {
  children?: ReactNode;
  className?: string;
  showClose?: boolean;
}) {
  const t = useT();
  return (
    <div className={cn("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)}>
      {children}
      {showClose && (
        <Dialog.Close asChild>
          <Button variant="outline">{t("Close")}</Button>
        </Dialog.Close>
      )}
    </div>
  );
}
