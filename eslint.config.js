// Lint for the TypeScript layers; the type check (tsc, strict) runs beside it.
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["ui/dist/**", "build/**", "node_modules/**", "test-artifacts/**"] },
  ...tseslint.configs.recommended,
  {
    files: ["**/*.ts", "**/*.tsx"],
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    // The engine parts receive time, sockets and the host through their dependencies.
    files: ["ui/engine/**/*.ts", "ui/readaloud/**/*.ts", "ui/updates/**/*.ts", "ui/zh/**/*.ts"],
    ignores: ["**/*.test.ts", "**/testing/**", "**/bench/**"],
    rules: {
      "no-restricted-globals": ["error", "window", "document", "setTimeout", "setInterval", "WebSocket", "localStorage"],
      "no-restricted-properties": ["error", { object: "Date", property: "now" }],
    },
  },
);
