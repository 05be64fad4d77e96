// The page area beside the file viewer: a horizontal split whose viewer
// panel keeps its pixel width while the window changes size.
import { type ReactNode, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useNav } from "../stores/nav";
import { FileViewer } from "./FileViewer";

export const pageMinWidth = 360;
export const viewerMinWidth = 280;
// The drag handle between the page and the viewer (Tailwind's w-1).
const separatorWidth = 4;

// The viewer's width lives as long as the program: it reopens at the width
// it was last dragged to, and is not stored.
let viewerWidth = 560;
export const currentViewerWidth = () => viewerWidth;
export function rememberViewerWidth(width: number): void {
  if (width > 0) viewerWidth = width;
}

function setViewerInset(pixels: number): void {
  document.documentElement.style.setProperty("--viewer-inset", `${Math.max(0, Math.round(pixels))}px`);
}

// `covered`: a side sheet stands over the page, which the keyboard then
// does not reach; the viewer beside it stays usable.
export function PageWithViewer({ children, covered = false }: { children: ReactNode; covered?: boolean }) {
  const previewPath = useNav((s) => s.previewPath);
  const split = useRef<HTMLDivElement>(null);
  const viewer = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(viewerWidth);

  // Reopens at the last width.
  const open = previewPath !== null;
  useLayoutEffect(() => {
    if (open) setWidth(viewerWidth);
  }, [open]);

  // The sheets sit left of the viewer: the inset is the distance from the
  // viewer's left edge to the window's right edge.
  const measure = useCallback(() => {
    const element = viewer.current;
    setViewerInset(element ? window.innerWidth - element.getBoundingClientRect().left : 0);
  }, []);
  useLayoutEffect(() => {
    measure();
    if (previewPath === null) return;
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (viewer.current) observer?.observe(viewer.current);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
      setViewerInset(0);
    };
  }, [previewPath, measure]);
  useLayoutEffect(measure, [width, measure]);

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const handle = event.currentTarget;
    handle.setPointerCapture?.(event.pointerId);
    const onMove = (move: PointerEvent) => {
      const box = split.current?.getBoundingClientRect();
      if (!box) return;
      const next = Math.max(viewerMinWidth, Math.min(box.right - move.clientX, box.width - pageMinWidth - separatorWidth));
      setWidth(next);
      rememberViewerWidth(next);
    };
    const onUp = () => {
      handle.removeEventListener("pointermove", onMove);
      handle.removeEventListener("pointerup", onUp);
      handle.removeEventListener("pointercancel", onUp);
    };
    handle.addEventListener("pointermove", onMove);
    handle.addEventListener("pointerup", onUp);
    handle.addEventListener("pointercancel", onUp);
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const step = event.key === "ArrowLeft" ? 16 : event.key === "ArrowRight" ? -16 : 0;
    if (step === 0) return;
    event.preventDefault();
    const box = split.current?.getBoundingClientRect();
    const limit = box && box.width > 0 ? box.width - pageMinWidth - separatorWidth : Infinity;
    const next = Math.max(viewerMinWidth, Math.min(width + step, limit));
    setWidth(next);
    rememberViewerWidth(next);
  };

  useEffect(() => {
    if (previewPath === null) setViewerInset(0);
  }, [previewPath]);

  return (
    <div ref={split} className="flex min-h-0 flex-1">
      <div className="min-w-0 flex-1" style={{ minWidth: pageMinWidth }} inert={covered}>
        {children}
      </div>
      {previewPath !== null && (
        <>
          <div
            role="separator"
            aria-orientation="vertical"
            aria-valuenow={Math.round(width)}
            tabIndex={0}
            onPointerDown={onPointerDown}
            onKeyDown={onKeyDown}
            style={{ width: separatorWidth }}
            className="shrink-0 cursor-col-resize bg-border hover:bg-ring/50 focus-visible:bg-ring/50"
          />
          <div
            ref={viewer}
            data-viewer=""
            // F6 reaches it from the page and from a sheet beside it.
            data-region="viewer"
            className="flex min-h-0 shrink-0 flex-col border-l bg-background"
            // The page's least width and the handle share the row with it, so
            // the viewer never reaches past the window's right edge.
            style={{ width, minWidth: viewerMinWidth, maxWidth: `calc(100% - ${pageMinWidth + separatorWidth}px)` }}
          >
            <FileViewer path={previewPath} />
          </div>
        </>
      )}
    </div>
  );
}
