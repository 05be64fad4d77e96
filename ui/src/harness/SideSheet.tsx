// The side sheet frame shared by the details sheet and the project sheet,
// and its building blocks. The sheet is not modal: it sits left of an open
// file viewer, and the viewer stays usable beside it.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { type ReactNode, useRef } from "react";
import { useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { keyboardHolder } from "../widgets/focusWatch";
import { focusQuietly, giveKeyboardBack, type KeyboardPlace, keyboardPlace } from "../widgets/keyboardHolder";
import { tabbables } from "../widgets/tabbables";

export function SideSheet({
  open,
  onClose,
  width,
  label,
  children,
}: {
  open: boolean;
  onClose: () => void;
  width: string;
  label?: string;
  children: ReactNode;
}) {
  const t = useT();
  // Opening, the sheet takes the keyboard (its first control); closing, it
  // gives the keyboard back to the row it was opened from.
  const place = useRef<KeyboardPlace | null>(null);
  const content = useRef<HTMLDivElement>(null);
  const opened = useRef<HTMLElement | null>(null);
  return (
    <Dialog.Root open={open} modal={false} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        {/* Ends at the viewer's left edge; only a press here closes the sheet. */}
        <div
          data-sheet-overlay=""
          aria-hidden="true"
          onPointerDown={onClose}
          className="fixed inset-y-0 left-0 z-40 bg-black/10"
          style={{ right: "var(--viewer-inset, 0px)" }}
        />
        <Dialog.Content
          aria-label={label}
          aria-describedby={undefined}
          // Presses on the viewer and focus moving away leave the sheet open.
          onInteractOutside={(event) => event.preventDefault()}
          ref={content}
          data-region="sheet"
          onOpenAutoFocus={(event) => {
            opened.current = content.current;
            place.current = keyboardPlace(keyboardHolder(), content.current);
            // Its first control takes the keyboard with its tooltip shut: the
            // user came to the sheet, not to that control.
            const first = content.current ? tabbables(content.current)[0] : undefined;
            if (first) {
              event.preventDefault();
              focusQuietly(first, false);
            }
          }}
          onCloseAutoFocus={(event) => {
            if (giveKeyboardBack(place.current, opened.current)) event.preventDefault();
            place.current = null;
            opened.current = null;
          }}
          className="fixed inset-y-0 z-40 flex flex-col border-l bg-background shadow-xl outline-none"
          style={{
            right: "var(--viewer-inset, 0px)",
            width: `min(${width}, calc(100vw - var(--viewer-inset, 0px)))`,
          }}
        >
          {children}
          <Dialog.Close className="absolute top-3 right-3 rounded-sm p-1 text-muted-foreground opacity-70 hover:opacity-100">
            <X className="size-4" />
            <span className="sr-only">{t("Close")}</span>
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function SheetHeader({
  media,
  title,
  subtitle,
  badges,
}: {
  media: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  badges?: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-2 border-b px-5 pt-5 pb-4">
      <div className="flex items-start gap-3 pr-8">
        <div className="flex size-9 shrink-0 items-center justify-center rounded-md bg-muted [&_svg]:size-5">
          {media}
        </div>
        <div className="min-w-0 flex-1">
          <Dialog.Title className="text-base leading-tight font-semibold break-words select-text">{title}</Dialog.Title>
          {subtitle && (
            <div className="mt-0.5 flex flex-wrap items-center gap-1 text-xs text-muted-foreground">{subtitle}</div>
          )}
        </div>
      </div>
      {badges && <div className="flex flex-wrap items-center gap-1.5">{badges}</div>}
    </div>
  );
}

export function SheetBody({ children }: { children: ReactNode }) {
  return <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-5 py-4">{children}</div>;
}

export function SheetSection({
  label,
  count,
  actions,
  children,
}: {
  label: ReactNode;
  count?: number;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <h3 className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{label}</h3>
        {count !== undefined && <span className="font-mono text-xs text-muted-foreground">{count}</span>}
        {actions && <div className="ml-auto flex items-center gap-1">{actions}</div>}
      </div>
      {children}
    </section>
  );
}

export function SheetFooter({ start, end }: { start?: ReactNode; end?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-2 border-t px-5 py-3">
      <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">{start}</div>
      <div className={cn("flex items-center gap-2")}>{end}</div>
    </div>
  );
}

export function NotInLastScan({ subtitle }: { subtitle: string }) {
  const t = useT();
  return (
    <div className="flex flex-col gap-1 px-5 pt-5">
      <Dialog.Title className="text-base font-semibold">{t("Not in the last scan")}</Dialog.Title>
      <p className="text-sm text-muted-foreground">{subtitle}</p>
    </div>
  );
}

// A two-column list of facts.
export function Facts({ rows }: { rows: ReadonlyArray<[string, ReactNode] | null | false> }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1.5 text-sm">
      {rows.filter(Boolean).map((row) => {
        const [label, value] = row as [string, ReactNode];
        return (
          <div key={label} className="contents">
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="min-w-0 break-words select-text">{value}</dd>
          </div>
        );
      })}
    </dl>
  );
}
