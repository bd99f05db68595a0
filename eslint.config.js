// Lint for the TypeScript layers; the type check (tsc, strict) runs beside it.
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import tseslint from "typescript-eslint";

// The layers under the views and the wiring. Each feature folder's page (overlay/page.tsx) is a
// view itself and may use the shared views.
const LOWER_LAYERS = [
  "ui/host",
  "ui/state",
  "ui/i18n",
  "ui/engine",
  "ui/readaloud",
  "ui/updates",
  "ui/transcript",
  "ui/zh",
  "ui/icons",
  "ui/shortcuts",
  "ui/overlay/!(page).{ts,tsx}",
];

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
    // Imports run downwards: from the wiring to the views, the features and the engine, down to
    // the state, localisation and the host. No file reaches a file that reaches it back.
    files: ["ui/**/*.ts", "ui/**/*.tsx"],
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })],
    },
    rules: {
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      "import-x/no-restricted-paths": [
        "error",
        {
          zones: [
            {
              target: LOWER_LAYERS,
              from: ["ui/views", "ui/wiring"],
              message: "a lower layer may not import the views or the wiring; hand it what it needs instead",
            },
          ],
        },
      ],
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
