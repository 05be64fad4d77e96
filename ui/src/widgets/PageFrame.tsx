// The frames every page is drawn in. A page's title and actions stand in
// the window's header bar: `PageFrame` draws them into the header's title
// slot, which the application shell registers.
import { type ReactNode, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { cn } from "./cn";
import { dragRegion } from "./drag";

let titleSlot: HTMLElement | null = null;
const slotListeners = new Set<() => void>();

// Called by the header bar with its title element (null when it goes).
export function setTitleSlot(element: HTMLElement | null): void {
  if (titleSlot === element) return;
  titleSlot = element;
  for (const listener of slotListeners) listener();
}

function useTitleSlot(): HTMLElement | null {
  return useSyncExternalStore(
    (listener) => {
      slotListeners.add(listener);
      return () => slotListeners.delete(listener);
    },
    () => titleSlot,
  );
}

export function PageFrame({
  title,
  actions,
  fill = false,
  children,
}: {
  title: ReactNode;
  actions?: ReactNode;
  fill?: boolean;
  children?: ReactNode;
}) {
  const slot = useTitleSlot();
  return (
    <>
      {slot &&
        createPortal(
          <div className="flex min-w-0 flex-1 items-center gap-2 px-4" {...dragRegion}>
            <h1
              className="min-w-0 flex-1 truncate text-[15px] font-semibold tracking-tight"
              title={typeof title === "string" ? title : undefined}
              {...dragRegion}
            >
              {title}
            </h1>
            {actions && <div className="flex shrink-0 items-center gap-1.5">{actions}</div>}
          </div>,
          slot,
        )}
      <div className={cn("px-6 py-5", fill && "flex h-full min-h-0 flex-col")}>{children}</div>
    </>
  );
}

export function SectionFrame({
  title,
  description,
  actions,
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-end gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="text-sm font-semibold">{title}</h2>
          {description && <p className="text-[13px] text-muted-foreground">{description}</p>}
        </div>
        {actions && <div className="flex shrink-0 items-center gap-1.5">{actions}</div>}
      </div>
      {children}
    </section>
  );
}

export function EmptyState({
  icon,
  title,
  description,
  children,
}: {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="mx-auto flex max-w-md flex-col items-center gap-2 py-16 text-center">
      {icon && <div className="mb-1 text-muted-foreground [&_svg]:size-6">{icon}</div>}
      <h2 className="text-sm font-semibold">{title}</h2>
      {description && <p className="text-[13px] text-muted-foreground">{description}</p>}
      {children && <div className="mt-2 flex items-center gap-2">{children}</div>}
    </div>
  );
}
