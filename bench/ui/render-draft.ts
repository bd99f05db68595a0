// Benchmark (run on request): the cost of one draft update with 400 caption rows on screen, in
// Debian's chromium, against a budget of 4 ms at the 95th percentile (a quarter of a 60 Hz frame).
// Two figures: wall clock from the store update to the laid-out page, and the main thread's CPU
// time for the task doing it (from a trace), which other processes on the machine do not inflate.
//   npx tsx bench/ui/render-draft.ts [updates=400] [source=both|room|computer]
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import uiConfig from "../../ui/vite.config";
import { launchChromium, serveDirectory } from "./serve";

/** What the benchmark page exposes to the driver. */
interface BenchPage {
  benchReady?: { rows: number; atBottom: boolean };
  measureDraftUpdates(count: number, label: string): number[];
}

const BUDGET_MS = 4;

interface TraceEvent {
  name: string;
  cat: string;
  ph: string;
  ts: number;
  dur?: number;
  tdur?: number;
  pid: number;
  tid: number;
}

/** For each "draft-" mark, the thread duration (ms) of the timer task that ran the update. */
function threadTimes(trace: { traceEvents: TraceEvent[] }): number[] {
  const events = trace.traceEvents;
  const marks = events.filter((e) => e.cat.includes("blink.user_timing") && e.name.startsWith("draft-"));
  const tasks = events.filter((e) => e.ph === "X" && e.name === "TimerFire" && e.tdur !== undefined);
  const out: number[] = [];
  for (const mark of marks) {
    const task = tasks.find((t) => t.pid === mark.pid && t.tid === mark.tid && t.ts <= mark.ts && mark.ts <= t.ts + (t.dur ?? 0));
    if (task) out.push(task.tdur! / 1000);
  }
  return out;
}

function report(what: string, samples: number[]): void {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const p95 = at(0.95);
  console.log(`  ${what} (${sorted.length} samples):`);
  console.log(`    median ${at(0.5).toFixed(3)} ms, p95 ${p95.toFixed(3)} ms, max ${sorted.at(-1)!.toFixed(3)} ms`);
  console.log(`    budget ${BUDGET_MS} ms at p95: ratio ${(p95 / BUDGET_MS).toFixed(3)} (${p95 <= BUDGET_MS ? "within" : "over"} budget)`);
}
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
    // The page's own settings for JSX and the edition the catalogues are built for.
    esbuild: uiConfig.esbuild,
    define: uiConfig.define,
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  const server = await serveDirectory(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
    await page.route("**/*", (route) => (route.request().url().startsWith(server.origin) ? route.continue() : route.abort()));
    await page.goto(`${server.origin}/index.html?source=${source}`);
    const ready = await page.waitForFunction(() => (window as unknown as BenchPage).benchReady, null, { timeout: 30_000 });
    const { rows, atBottom } = (await ready.jsonValue()) as { rows: number; atBottom: boolean };
    await page.evaluate((n) => (window as unknown as BenchPage).measureDraftUpdates(n, "warm"), WARM_UP);
    await browser.startTracing(page, { categories: ["devtools.timeline", "blink.user_timing"] });
    const wall = (await page.evaluate((n) => (window as unknown as BenchPage).measureDraftUpdates(n, "draft"), updates)) as number[];
    const cpu = threadTimes(JSON.parse((await browser.stopTracing()).toString("utf8")));

    console.log(`draft update with ${rows} rows on screen (960×600, source "${source}", following: ${atBottom})`);
    console.log(
      `  updates measured: ${wall.length} (after ${WARM_UP} warm-up); load average ${loadavg()
        .map((l) => l.toFixed(1))
        .join(" ")}`,
    );
    report("wall clock, update to laid-out page", wall);
    if (cpu.length > 0) report("main-thread CPU time of the update's task", cpu);
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
