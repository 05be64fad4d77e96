import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The built files are embedded into the program and served from its own
// scheme, so every asset keeps a file of its own (no inlining) and the page
// holds no inline script or style.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
  },
  server: { host: "127.0.0.1", port: 1450, strictPort: true },
});
