// Vite build of the two pages into ui/dist, which the host embeds.
import { defineConfig, type Plugin } from "vite";
import { resolve } from "node:path";

const root = resolve(import.meta.dirname);

// The edition decides which platform texts the catalogues carry.
const edition = process.env.ARDENO_EDITION ?? "linux";
if (edition !== "linux" && edition !== "windows") throw new Error(`ARDENO_EDITION must be linux or windows, not ${edition}`);

// The host's WebKit keeps no memory cache (the document-viewer cache model), so a module named by
// <link rel="modulepreload"> was fetched a second time when imported. Named by a module script of
// its own instead, it is fetched once, beside the entry, and the import finds it in the page's
// module map.
const preloadsAsModuleScripts: Plugin = {
  name: "ardeno-preloads-as-module-scripts",
  transformIndexHtml: {
    order: "post",
    handler: (html) =>
      html.replace(/<link rel="modulepreload"( crossorigin)? href="([^"]+)">/g, '<script type="module"$1 src="$2"></script>'),
  },
};

export default defineConfig({
  root,
  base: "./",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: { __ARDENO_EDITION__: JSON.stringify(edition) },
  plugins: [preloadsAsModuleScripts],
  build: {
    outDir: resolve(root, "dist"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: {
      polyfill: false,
      // For the same reason a lazily loaded chunk's own imports fetch what it needs: a preload
      // beside them only fetched each module twice.
      resolveDependencies: (_file, deps, { hostType }) => (hostType === "html" ? deps : []),
    },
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
