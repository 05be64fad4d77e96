// A path on one line that, where it does not fit, is shortened from the
// left by whole names: "…/work/velorin" rather than "/home/an…", since a
// path's last names are what tell one folder from another. The last name
// alone, cut at its end, is the least it shows. The whole path stays in
// the element's accessible name. It takes the room left in its row (it
// grows in a flex row), and fits the path again as that room changes.
import { type ComponentProps, useLayoutEffect, useRef } from "react";
import { cn } from "./cn";

const ELLIPSIS = "…";

// The ways to show `path`, longest first: the whole path, then "…/" and
// its last names, one fewer each time.
export function pathTails(path: string): string[] {
  const names = path.split("/");
  const tails = [path];
  // The first name is empty for an absolute path: "…/home/me" is no
  // shorter than "/home/me".
  for (let from = names[0] === "" ? 2 : 1; from < names.length; from++) {
    if (names.slice(from).join("") === "") break;
    tails.push(`${ELLIPSIS}/${names.slice(from).join("/")}`);
  }
  return tails;
}

// Other props (a tooltip's trigger's) go to the span.
export function PathTail({
  path,
  className,
  ref,
  ...props
}: { path: string } & Omit<ComponentProps<"span">, "children">) {
  const element = useRef<HTMLSpanElement>(null);

  useLayoutEffect(() => {
    const span = element.current;
    if (!span) return;
    const fit = () => {
      const tails = pathTails(path);
      // Tried in place, each as the span draws it: the span's text is
      // written here only, never by React.
      let choice = tails[tails.length - 1];
      for (const tail of tails) {
        span.textContent = tail;
        if (span.scrollWidth <= span.clientWidth) {
          choice = tail;
          break;
        }
      }
      span.textContent = choice;
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    // Its own width changes with the window and with what stands beside it.
    const observer = new ResizeObserver(fit);
    observer.observe(span);
    return () => observer.disconnect();
  }, [path]);

  return (
    <span
      {...props}
      ref={(node) => {
        element.current = node;
        if (typeof ref === "function") ref(node);
        else if (ref) ref.current = node;
      }}
      aria-label={path} data-path={path} className={cn("block min-w-0 flex-1 truncate", className)} />
  );
}
