import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The built files are embedded into the program and served from its own
// scheme, so every asset keeps a file of its own (no inlining) and the page
// holds no inline script or style. The page only ever runs in the system's
// WebKit, so colours keep the form they are written in (no fallbacks).
export default defineConfig({
  plugins: [react(), tailwindcss({ optimize: false })],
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
