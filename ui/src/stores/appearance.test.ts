import { beforeEach, describe, expect, it, vi } from "vitest";

// The system's dark preference as the web view reports it, switchable.
const system = vi.hoisted(() => {
  const listeners = new Set<() => void>();
  const query = {
    matches: false,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  return {
    query,
    setDark(dark: boolean) {
      query.matches = dark;
      for (const listener of listeners) listener();
    },
  };
});

beforeEach(() => {
  vi.resetModules();
  system.query.matches = false;
  window.matchMedia = vi.fn(() => system.query) as unknown as typeof window.matchMedia;
  document.documentElement.className = "";
});

const isDark = () => document.documentElement.classList.contains("dark");

describe("applyTheme", () => {
  it("under system follows a change of the system's preference at once and tells its listeners", async () => {
    const { applyTheme, resolvedTheme } = await import("./appearance");
    applyTheme("system");
    expect(isDark()).toBe(false);
    system.setDark(true);
    expect(isDark()).toBe(true);
    expect(resolvedTheme()).toBe("dark");
    system.setDark(false);
    expect(isDark()).toBe(false);
  });

  it("under light or dark ignores the system", async () => {
    const { applyTheme } = await import("./appearance");
    applyTheme("light");
    system.setDark(true);
    expect(isDark()).toBe(false);
    applyTheme("dark");
    system.setDark(false);
    expect(isDark()).toBe(true);
  });

  it("sets the palette and fonts marks as the settings hold them", async () => {
    const { applyAppearance } = await import("./appearance");
    applyAppearance("sumi", "atkinson");
    expect(document.documentElement.dataset).toMatchObject({ palette: "sumi", fonts: "atkinson" });
  });
});
