// Start-up time: launch to main window shown, for Ardeno and for a bare WebKitGTK window that
// loads an empty page, alternating in one run. Prints the median time line of the traced
// start-up steps of both, the medians and the ratio to the 1.2× budget.
//   npx tsx bench/startup/startup-bench.mts [runs]
import { programEnv } from "../../tests/e2e/harness/program";
import { startXvfb } from "../../tests/e2e/harness/x11";
import { ARDENO, BARE, launchUntilShown, median, medianTimeline, tracedSteps, waitForPageMarks, type Side } from "./launch.mjs";

// Whole pairs of rounds, so that each side is launched first equally often (see below).
const asked = Number(process.argv[2] ?? 6);
const runs = asked + (asked % 2);
const budget = 1.2;

interface Sample {
  shownAfter: number;
  steps: Array<{ step: string; after: number }>;
}

async function sample(side: Side, env: NodeJS.ProcessEnv): Promise<Sample> {
  const launched = await launchUntilShown(side, env);
  if (side === ARDENO) await waitForPageMarks(launched);
  await launched.program.stop();
  return { shownAfter: launched.shownAfter, steps: tracedSteps(launched.program.output(), launched.launchedAt) };
}

/** Lets the X server and the machine finish with the program just ended. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 1000));

function printTimeline(side: Side, samples: Sample[]): void {
  console.log(`${side.name}: start-up steps, median ms after launch`);
  for (const { step, after } of medianTimeline(samples.map((s) => s.steps))) console.log(`  ${after.toFixed(0).padStart(6)}  ${step}`);
  console.log(
    `  ${median(samples.map((s) => s.shownAfter))
      .toFixed(0)
      .padStart(6)}  window seen on screen`,
  );
}

const display = await startXvfb();
// Each side keeps its own home for the whole run, as a user's start after the first: caches that
// one side builds on a first start (fonts, shaders) never speed up the other.
const homes = [programEnv(display.name), programEnv(display.name)] as const;
try {
  const ardeno: Sample[] = [];
  const bare: Sample[] = [];
  for (let i = 0; i < runs + 1; i++) {
    // The order turns every round: on Xvfb every other launch of any GTK program starts about
    // 100 ms slower, and a fixed order would hand all the slow ones to one side. With an odd
    // number of rounds one side would still get one more, which moves its median across the gap.
    const first = i % 2 === 0 ? ARDENO : BARE;
    const one = await sample(first, homes[first === ARDENO ? 0 : 1].env);
    await settle();
    const other = first === ARDENO ? BARE : ARDENO;
    const two = await sample(other, homes[other === ARDENO ? 0 : 1].env);
    await settle();
    const [a, b] = first === ARDENO ? [one, two] : [two, one];
    if (i === 0) continue; // the first pair warms the disk cache and the homes
    ardeno.push(a);
    bare.push(b);
  }
  printTimeline(ARDENO, ardeno);
  printTimeline(BARE, bare);
  const a = median(ardeno.map((s) => s.shownAfter));
  const b = median(bare.map((s) => s.shownAfter));
  const ratio = a / b;
  console.log(`start-up to main window shown, median of ${runs}: Ardeno ${a.toFixed(0)} ms, bare webview ${b.toFixed(0)} ms`);
  console.log(`ratio ${ratio.toFixed(2)}× against a budget of ${budget}× (${((ratio / budget) * 100).toFixed(0)} % of budget)`);
} finally {
  for (const home of homes) home.remove();
  await display.stop();
}
