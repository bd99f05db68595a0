// Benchmark (run on request): the cost of one draft update with 400 caption rows on screen, in
// Debian's chromium, against a budget of 4 ms at the 95th percentile (a quarter of a 60 Hz frame).
//   npx tsx bench/ui/render-draft.ts [updates]
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import { launchChromium, serveDirectory } from "./serve";

const BUDGET_MS = 4;
const WARM_UP = 50;
const updates = Number(process.argv[2] ?? 400);
const source = process.argv[3] ?? "both";
const root = resolve(import.meta.dirname, "render-page");
const outDir = mkdtempSync(join(tmpdir(), "ardeno-render-bench-"));

try {
  await build({
    root,
    base: "./",
    logLevel: "warn",
    configFile: false,
    esbuild: { jsx: "automatic", jsxImportSource: "preact" },
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  const server = await serveDirectory(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
    await page.route("**/*", (route) =>
      route.request().url().startsWith(server.origin) ? route.continue() : route.abort(),
    );
    await page.goto(`${server.origin}/index.html?source=${source}`);
    const ready = await page.waitForFunction(() => (window as any).benchReady, null, { timeout: 30_000 });
    const { rows, atBottom } = (await ready.jsonValue()) as { rows: number; atBottom: boolean };
    await page.evaluate((n) => (window as any).measureDraftUpdates(n), WARM_UP);
    const times = (await page.evaluate((n) => (window as any).measureDraftUpdates(n), updates)) as number[];
    times.sort((a, b) => a - b);
    const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))]!;
    const p95 = at(0.95);
    console.log(`draft update with ${rows} rows on screen (960×600, source "${source}", following: ${atBottom})`);
    console.log(`  updates measured: ${times.length} (after ${WARM_UP} warm-up)`);
    console.log(`  median ${at(0.5).toFixed(3)} ms, p95 ${p95.toFixed(3)} ms, max ${times.at(-1)!.toFixed(3)} ms`);
    console.log(`  load average during the run: ${loadavg().map((l) => l.toFixed(1)).join(" ")} (other work on the machine inflates the tail)`);
    console.log(`  budget ${BUDGET_MS} ms at p95: ratio ${(p95 / BUDGET_MS).toFixed(3)} (${p95 <= BUDGET_MS ? "within" : "over"} budget)`);
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
