// The element the pages scroll in, for the long lists that draw only the
// rows in its view. Null outside the window's shell.
import { createContext, useContext } from "react";

export const PageScrollContext = createContext<HTMLElement | null>(null);

export const usePageScroll = (): HTMLElement | null => useContext(PageScrollContext);
