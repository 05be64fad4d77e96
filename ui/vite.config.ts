import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The first script loads the application's script only after the first
// frame; asked for from the page's head, it is fetched in the meantime.
function preloadApplication(): Plugin {
  return {
    name: "velorin-preload-application",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        if (!context.bundle) return [];
        const file = Object.entries(context.bundle).find(
          ([, chunk]) => chunk.type === "chunk" && chunk.facadeModuleId?.endsWith("/src/mountApp.tsx"),
        )?.[0];
        // Without it the application's script would be fetched only after
        // the first frame, which nothing else would show.
        if (!file) throw new Error("the build holds no chunk of src/mountApp.tsx to preload");
        return [
          {
            tag: "link",
            attrs: { rel: "preload", href: `/${file}`, as: "script", crossorigin: "" },
            injectTo: "head" as const,
          },
        ];
      },
    },
  };
}

// The built files are embedded into the program and served from its own
// scheme, so every asset keeps a file of its own (no inlining) and the page
// holds no inline script or style. The page only ever runs in the system's
// WebKit, so colours keep the form they are written in (no fallbacks).
export default defineConfig({
  plugins: [react(), tailwindcss({ optimize: false }), preloadApplication()],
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
