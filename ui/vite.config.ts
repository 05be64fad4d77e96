import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The first frame waits for the two text fonts (Latin); asked for from the
// page's head, they load beside the main script instead of after it.
function preloadTextFonts(): Plugin {
  return {
    name: "velorin-preload-text-fonts",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        return Object.keys(context.bundle ?? {})
          .filter((file) => /(^|\/)geist(-mono)?-latin-wght-normal-[^/]*\.woff2$/.test(file))
          .map((file) => ({
            tag: "link",
            attrs: { rel: "preload", href: `/${file}`, as: "font", type: "font/woff2", crossorigin: "" },
            injectTo: "head" as const,
          }));
      },
    },
  };
}

// The built files are embedded into the program and served from its own
// scheme, so every asset keeps a file of its own (no inlining) and the page
// holds no inline script or style. The page only ever runs in the system's
// WebKit, so colours keep the form they are written in (no fallbacks).
export default defineConfig({
  plugins: [react(), tailwindcss({ optimize: false }), preloadTextFonts()],
  base: "/",
  build: {
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
    cssTarget: "safari17",
  },
  server: { host: "127.0.0.1", port: 1450, strictPort: true },
});
