// The UI benchmarks use the page tests' static server and headless chromium.
export { launchChromium, serveDirectory } from "../../tests/pages/harness";
