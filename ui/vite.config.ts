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

// WebKit keeps a script's source, all of it, in two bytes per character as
// soon as one character needs more than one; the built scripts escape their
// few such characters (typographic quotes and dashes of the interface's
// texts), so the sources stay at one byte per character. Done once the
// chunks are final, so that the minifier cannot turn the escapes back.
function asciiScripts(): Plugin {
  return {
    name: "velorin-ascii-scripts",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk") continue;
        chunk.code = chunk.code.replace(
          /[^\x00-\x7f]/g,
          (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`,
        );
      }
    },
  };
}

// The built files are embedded into the program and served from its own
// scheme, so every asset keeps a file of its own (no inlining) and the page
// holds no inline script or style. The page only ever runs in the system's
// WebKit, so colours keep the form they are written in (no fallbacks).
export default defineConfig({
  plugins: [react(), tailwindcss({ optimize: false }), preloadApplication(), asciiScripts()],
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
