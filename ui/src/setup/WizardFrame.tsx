import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { dragRegion } from "../widgets/drag";
import { showsWindowControls, WindowControls } from "../widgets/WindowControls";

// A modal over the whole window, labelled "Set up Velorin". Its header
// moves the window and holds the window controls, since it covers the
// shell's own header.
export function WizardFrame({ header, children }: { header?: ReactNode; children: ReactNode }) {
  const t = useT();
  return (
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Content
          aria-describedby={undefined}
          onEscapeKeyDown={(event) => event.preventDefault()}
          className="fixed inset-0 z-40 flex flex-col bg-background outline-none"
        >
          <Dialog.Title className="sr-only">{t("Set up Velorin")}</Dialog.Title>
          <div className="flex h-12 shrink-0 items-center justify-end gap-2 pl-4" {...dragRegion}>
            {header}
            {showsWindowControls() ? <WindowControls /> : <div className="w-2" />}
          </div>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
