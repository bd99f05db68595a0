// Idle memory: the proportional set size (PSS) summed over every process of Ardeno (WebKit's
// web and network processes and the local speech engine included) 10 s after launch, against a
// bare WebKitGTK window measured the same way in the same run; budget 1.1×. PSS counts a page
// shared between processes once in the sum; RSS is printed beside it for reference.
//   npx tsx bench/startup/idle-memory-bench.mts [runs]
import { programEnv } from "../../tests/e2e/harness/program";
import { startXvfb } from "../../tests/e2e/harness/x11";
import { ARDENO, BARE, launchUntilShown, median, treeMemory, type Side, type TreeMemory } from "./launch.mjs";

const runs = Number(process.argv[2] ?? 3);
const budget = 1.1;
const idleAfterMs = 10000;

async function idleMemory(side: Side, env: NodeJS.ProcessEnv): Promise<TreeMemory> {
  const launched = await launchUntilShown(side, env);
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, launched.launchedAt + idleAfterMs - Date.now())));
  const memory = treeMemory(launched.program.child.pid!);
  await launched.program.stop();
  return memory;
}

const mib = (kib: number) => (kib / 1024).toFixed(0);

function describe(side: Side, samples: TreeMemory[]): void {
  const middle = samples.find((s) => s.pssKiB === median(samples.map((m) => m.pssKiB)))!;
  const parts = middle.processes.map((p) => `${p.name} ${mib(p.pssKiB)}`).join(", ");
  console.log(`${side.name}: PSS ${mib(middle.pssKiB)} MiB, RSS ${mib(middle.rssKiB)} MiB (PSS by process, MiB: ${parts})`);
}

const display = await startXvfb();
try {
  const ardeno: TreeMemory[] = [];
  const bare: TreeMemory[] = [];
  for (let i = 0; i < runs; i++) {
    const made = programEnv(display.name);
    ardeno.push(await idleMemory(ARDENO, made.env));
    bare.push(await idleMemory(BARE, made.env));
    made.remove();
  }
  describe(ARDENO, ardeno);
  describe(BARE, bare);
  const pss = median(ardeno.map((m) => m.pssKiB)) / median(bare.map((m) => m.pssKiB));
  const rss = median(ardeno.map((m) => m.rssKiB)) / median(bare.map((m) => m.rssKiB));
  console.log(`idle memory ${idleAfterMs / 1000} s after launch, median of ${runs}, all processes: RSS ratio ${rss.toFixed(2)}×`);
  console.log(`PSS ratio ${pss.toFixed(2)}× against a budget of ${budget}× (${((pss / budget) * 100).toFixed(0)} % of budget)`);
} finally {
  await display.stop();
}
