// Start-up time: launch to main window shown, for Ardeno and for a bare WebKitGTK window that
// loads an empty page, alternating in one run. Prints medians and the ratio to the 1.5× budget.
//   npx tsx bench/startup/startup-bench.ts [runs]
import { join } from "node:path";
import { programEnv, repoRoot } from "../../tests/e2e/harness/program";
import { run, start } from "../../tests/e2e/harness/process";
import { startXvfb } from "../../tests/e2e/harness/x11";

const runs = Number(process.argv[2] ?? 7);
const budget = 1.5;

async function timeToWindow(binary: string, title: string, env: NodeJS.ProcessEnv): Promise<number> {
  const began = performance.now();
  const program = start(binary, [], { env });
  // Polled every few milliseconds: xdotool's own --sync waits in steps of half a second.
  while ((await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env })).code !== 0) {
    if (performance.now() - began > 30000) throw new Error(`${title} showed no window within 30 s:\n${program.output()}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  const elapsed = performance.now() - began;
  await program.stop();
  return elapsed;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

const display = await startXvfb();
try {
  const ardeno: number[] = [];
  const bare: number[] = [];
  for (let i = 0; i < runs + 1; i++) {
    const made = programEnv(display.name);
    const a = await timeToWindow(join(repoRoot, "build/ardeno"), "Ardeno", made.env);
    const b = await timeToWindow(join(repoRoot, "build/bench/startup/bare_webview"), "Bare webview", made.env);
    made.remove();
    if (i === 0) continue; // the first pair warms the disk cache
    ardeno.push(a);
    bare.push(b);
  }
  const ratio = median(ardeno) / median(bare);
  console.log(
    `start-up to main window shown, median of ${runs}: Ardeno ${median(ardeno).toFixed(0)} ms, bare webview ${median(bare).toFixed(0)} ms`,
  );
  console.log(`ratio ${ratio.toFixed(2)}× against a budget of ${budget}× (${((ratio / budget) * 100).toFixed(0)} % of budget)`);
} finally {
  await display.stop();
}
