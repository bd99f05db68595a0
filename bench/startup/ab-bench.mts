// Start-up A/B: two copies of Ardeno (or one copy run two ways) and the bare WebKitGTK window,
// warm, in turns whose order turns by one place every round. Prints each side's median
// launch-to-window time, the host's steps, and B's ratio to A, for telling whether a change moved
// the start.
//   npx tsx bench/startup/ab-bench.mts A B [rounds] [--env-b NAME=VALUE]... [--fresh]
// A and B are executables (each finds its engine beside it). Put both in the same kind of place:
// a copy made with cp started about 50 ms sooner than the linker's own output in build/, the
// same bytes on the same file system. --env-b sets a variable for B only (for example
// ARDENO_SPEECH=online), with A and B the same executable. --fresh gives every launch a new home
// (no profile, no caches), as a first launch has.
import {
  ARDENO,
  BARE,
  launchUntilShown,
  median,
  medianTimeline,
  ratioSpread,
  spreadText,
  startDesktop,
  tracedSteps,
  turnOrder,
  waitForPageMarks,
  wholeTurns,
  type Side,
} from "./launch.mjs";

const args = process.argv.slice(2);
const envB: Record<string, string> = {};
const positional: string[] = [];
let fresh = false;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--fresh") fresh = true;
  else if (args[i] === "--env-b") {
    const [name, ...value] = (args[++i] ?? "").split("=");
    if (!name || value.length === 0) throw new Error("--env-b takes NAME=VALUE");
    envB[name] = value.join("=");
  } else positional.push(args[i]!);
}
const [binaryA, binaryB, roundsText] = positional;
if (!binaryA || !binaryB) throw new Error("usage: ab-bench.mts A B [rounds] [--env-b NAME=VALUE]...");

const A: Side = { ...ARDENO, name: "A", binary: binaryA };
const B: Side = { ...ARDENO, name: "B", binary: binaryB };
const sides = [A, B, BARE];
// Whole turns of the sides (see `turnOrder`).
const rounds = wholeTurns(Number(roundsText ?? 9), sides.length);

interface Sample {
  shownAfter: number;
  drawnAfter: number;
  steps: ReturnType<typeof tracedSteps>;
}

const desktop = await startDesktop();
const homes = new Map(sides.map((side) => [side, desktop.env()]));
try {
  // The first launch has the bus start the accessibility bus, which every later one shares.
  const first = await launchUntilShown(BARE, homes.get(BARE)!.env);
  await first.program.stop();
  const samples = new Map<Side, Sample[]>(sides.map((side) => [side, []]));
  // Round 0 warms the homes and the disk cache and is no one's sample.
  for (let round = 0; round <= rounds; round++) {
    // Rounds 1 to `rounds` give each side each place equally often.
    for (const side of turnOrder(sides, round)) {
      const home = fresh ? desktop.env() : homes.get(side)!;
      const env = side === B ? { ...home.env, ...envB } : home.env;
      const launched = await launchUntilShown(side, env);
      if (side !== BARE) await waitForPageMarks(launched);
      await launched.program.stop();
      if (fresh) home.remove();
      if (round > 0)
        samples.get(side)!.push({
          shownAfter: launched.shownAfter,
          drawnAfter: launched.drawnAfter,
          steps: tracedSteps(launched.program.output(), launched.launchedAt),
        });
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
  const shown = (side: Side) => median(samples.get(side)!.map((s) => s.shownAfter));
  const drawn = (side: Side) => median(samples.get(side)!.map((s) => s.drawnAfter));
  for (const side of sides) {
    console.log(
      `${side.name} (${side.binary}): window mapped ${shown(side).toFixed(0)} ms, first drawing ${drawn(side).toFixed(0)} ms, ` +
        `median of ${rounds}${fresh ? ", each in a new home" : ""}`,
    );
    for (const { step, after } of medianTimeline(samples.get(side)!.map((s) => s.steps)))
      if (!step.startsWith("command ")) console.log(`  ${after.toFixed(0).padStart(6)}  ${step}`);
  }
  for (const [moment, at, pick] of [
    ["window mapped", shown, (s: Sample) => s.shownAfter],
    ["first drawing", drawn, (s: Sample) => s.drawnAfter],
  ] as const) {
    const times = (side: Side) => samples.get(side)!.map(pick);
    console.log(
      `${moment}: B against A ${(at(B) / at(A)).toFixed(3)}× ` +
        `(90 % of resampled runs ${spreadText(ratioSpread(times(B), times(A)), 3)}×)`,
    );
    console.log(`  A against the bare window ${(at(A) / at(BARE)).toFixed(3)}×; B ${(at(B) / at(BARE)).toFixed(3)}×`);
  }
} finally {
  for (const home of homes.values()) home.remove();
  await desktop.stop();
}
