import * as Dialog from "@radix-ui/react-dialog";
import { createContext, type ReactNode, type RefObject, useContext, useRef } from "react";
import { useT } from "../i18n/i18n";
import { dragRegion } from "../widgets/drag";
import { focusPage } from "../widgets/focusWatch";
import { giveKeyboardBack, type KeyboardPlace } from "../widgets/keyboardHolder";
import { tabbables } from "../widgets/tabbables";
import { showsWindowControls, WindowControls } from "../widgets/WindowControls";

// Where the keyboard was as the wizard was asked for (the Settings page's
// button that opened it again; nothing at the first start), kept by the
// gate across the wizard's screens.
export const WizardOpener = createContext<RefObject<KeyboardPlace | null> | null>(null);

// A modal over the whole window, labelled "Set up Velorin". Its header
// moves the window and holds the window controls, since it covers the
// shell's own header. Each screen takes the keyboard on its own first
// control, never on one of the header's: Enter there would skip the whole
// set-up or minimise the window; closing, the wizard gives the keyboard back to where it was
// as the wizard opened, else to the page it leaves, never to the page's
// body.
export function WizardFrame({ header, children }: { header?: ReactNode; children: ReactNode }) {
  const t = useT();
  const opener = useContext(WizardOpener);
  const content = useRef<HTMLDivElement>(null);
  const headerRow = useRef<HTMLDivElement>(null);
  const windowButtons = useRef<HTMLDivElement>(null);
  // The frame's element as it was open: gone from the ref by its closing.
  const opened = useRef<HTMLElement | null>(null);
  return (
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Content
          ref={content}
          aria-describedby={undefined}
          onEscapeKeyDown={(event) => event.preventDefault()}
          onOpenAutoFocus={(event) => {
            opened.current = content.current;
            const all = content.current ? tabbables(content.current) : [];
            const first =
              all.find((element) => !headerRow.current?.contains(element)) ??
              all.find((element) => !windowButtons.current?.contains(element));
            if (first) {
              event.preventDefault();
              first.focus();
            }
          }}
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            if (!giveKeyboardBack(opener?.current ?? null, opened.current)) focusPage();
            opened.current = null;
          }}
          className="fixed inset-0 z-40 flex flex-col bg-background outline-none"
        >
          <Dialog.Title className="sr-only">{t("Set up Velorin")}</Dialog.Title>
          <div ref={headerRow} className="flex h-12 shrink-0 items-center justify-end gap-2 pl-4" {...dragRegion}>
            {header}
            <div ref={windowButtons} className="contents">
              {showsWindowControls() ? <WindowControls /> : <div className="w-2" />}
            </div>
          </div>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
