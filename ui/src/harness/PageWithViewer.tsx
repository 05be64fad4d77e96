// Stand-in until the file viewer is built: the page area alone.
import type { ReactNode } from "react";

export function PageWithViewer({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
