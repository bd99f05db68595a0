import { defineConfig } from "vitest/config";

// One runner for every TypeScript test layer; scripts/test sums its JSON report with CTest's.
export default defineConfig({
  test: {
    projects: [
      {
        esbuild: { jsx: "automatic", jsxImportSource: "preact" },
        // The tests run the Linux edition's texts, as scripts/build does.
        define: { __ARDENO_EDITION__: JSON.stringify("linux") },
        test: {
          name: "ui",
          include: ["ui/**/*.test.ts", "ui/**/*.test.tsx"],
          environment: "happy-dom",
        },
      },
      {
        test: {
          name: "devservice",
          setupFiles: ["tests/linux-edition.setup.ts"],
          include: ["devservice/**/*.test.ts"],
          environment: "node",
          testTimeout: 30_000,
        },
      },
      {
        // ardeno-speech through the program's own clients (needs build/ardeno-speech).
        test: {
          name: "speech",
          setupFiles: ["tests/linux-edition.setup.ts"],
          include: ["tests/speech/**/*.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
      {
        // Page tests (chromium) and whole-program tests (build/ardeno under Xvfb): slow, serial.
        test: {
          name: "e2e",
          setupFiles: ["tests/linux-edition.setup.ts"],
          include: ["tests/pages/**/*.test.ts", "tests/e2e/**/*.test.ts"],
          environment: "node",
          testTimeout: 120_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
