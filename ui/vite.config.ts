// Vite build of the two pages into ui/dist, which the host embeds.
import { defineConfig } from "vite";
import { resolve } from "node:path";

const root = resolve(import.meta.dirname);

// The edition decides which platform texts the catalogues carry.
const edition = process.env.ARDENO_EDITION ?? "linux";
if (edition !== "linux" && edition !== "windows") throw new Error(`ARDENO_EDITION must be linux or windows, not ${edition}`);

export default defineConfig({
  root,
  base: "./",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: { __ARDENO_EDITION__: JSON.stringify(edition) },
  build: {
    outDir: resolve(root, "dist"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    // The Traditional Chinese dictionaries (about 1.1 MB) are one chunk, loaded only when needed.
    chunkSizeWarningLimit: 1200,
    rollupOptions: {
      input: {
        index: resolve(root, "index.html"),
        overlay: resolve(root, "overlay.html"),
      },
    },
  },
  server: { port: 5174, strictPort: true },
});
