// Start-up time: launch to main window shown, for Ardeno's installed release copy, for the build
// folder's copy and for a bare WebKitGTK window that loads an empty page, taking turns in one run.
// Two moments of "shown": the window mapped, and the program's first drawing in it. Between the
// two the window is black; the second is when the user sees the program.
// Twice: on a first launch (a fresh home each time: no profile, no caches) and warm (each side
// keeps its home; the first round warms it). Prints the median time line of the traced start-up
// steps, the medians and each copy's ratio to the bare window against its budget.
//   npx tsx bench/startup/startup-bench.mts [runs] [--installed ROOT]
// ROOT holds an installed copy (usr/bin/ardeno, as `dpkg-deb -x` of a release package lays it
// out). Without it the bench makes one: a release package built by scripts/package with
// stand-in https addresses and a fresh update key, unpacked into a scratch root.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createDevKey } from "../../devservice/release";
import { repoRoot, type ProgramEnv } from "../../tests/e2e/harness/program";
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
const installedAt = args.indexOf("--installed");
// Twelve by default: medians of six moved by up to 0.2 of the ratio between runs on a quiet machine.
const asked = Number(args.find((a, i) => /^\d+$/.test(a) && (installedAt < 0 || i !== installedAt + 1)) ?? 12);
const budgets = { first: 1.15, warm: 1.1 };

/** A release package for the bench: real-looking secure addresses, a key made for the purpose. */
async function releaseCopy(): Promise<{ root: string; remove(): void }> {
  const key = await createDevKey();
  try {
    const env = {
      ...process.env,
      ARDENO_STT_URL: "wss://stt.example.invalid/transcribe-websocket",
      ARDENO_TTS_URL: "wss://tts.example.invalid/tts-websocket",
      ARDENO_SERVICE_URL: "https://keys.example.invalid",
      ARDENO_UPDATE_URL: "https://updates.example.invalid",
      ARDENO_UPDATE_PUBKEY: key.publicKey,
    };
    console.log("building the release package (scripts/package deb; the first time takes a while)");
    const out = execFileSync(join(repoRoot, "scripts/package"), ["deb"], { env, cwd: repoRoot, encoding: "utf8" });
    const deb = join(repoRoot, out.trim().split("\n").pop()!);
    const root = mkdtempSync(join(tmpdir(), "ardeno-bench-installed-"));
    execFileSync("dpkg-deb", ["-x", deb, root]);
    return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
  } finally {
    await key.remove();
  }
}

interface Sample {
  shownAfter: number;
  drawnAfter: number;
  steps: Array<{ step: string; after: number }>;
}

async function sample(side: Side, env: NodeJS.ProcessEnv): Promise<Sample> {
  const launched = await launchUntilShown(side, env);
  if (side !== BARE) await waitForPageMarks(launched);
  await launched.program.stop();
  return {
    shownAfter: launched.shownAfter,
    drawnAfter: launched.drawnAfter,
    steps: tracedSteps(launched.program.output(), launched.launchedAt),
  };
}

/** Lets the X server and the machine finish with the program just ended. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 1000));

function printTimeline(side: Side, samples: Sample[]): void {
  console.log(`  ${side.name}: start-up steps, median ms after launch`);
  for (const { step, after } of medianTimeline(samples.map((s) => s.steps))) console.log(`    ${after.toFixed(0).padStart(6)}  ${step}`);
  console.log(
    `    ${median(samples.map((s) => s.shownAfter))
      .toFixed(0)
      .padStart(6)}  window mapped\n` +
      `    ${median(samples.map((s) => s.drawnAfter))
        .toFixed(0)
        .padStart(6)}  first drawing in the window`,
  );
  // A wide spread is read here: a few slow launches, or all of them scattered.
  const drawn = samples.map((s) => s.drawnAfter).sort((a, b) => a - b);
  console.log(`    each launch's first drawing, sorted: ${drawn.map((ms) => ms.toFixed(0)).join(" ")}`);
}

/** Launches every side in turn, `runs` times each, in an order that turns every round. */
async function measure(sides: Side[], home: (side: Side) => ProgramEnv, warm: boolean): Promise<Map<Side, Sample[]>> {
  const samples = new Map<Side, Sample[]>(sides.map((s) => [s, []]));
  for (let i = 0; i < runs + (warm ? 1 : 0); i++) {
    for (const side of turnOrder(sides, i)) {
      const made = home(side);
      const taken = await sample(side, made.env);
      if (!warm) made.remove();
      await settle();
      // The first warm round fills the disk cache and the homes.
      if (!(warm && i === 0)) samples.get(side)!.push(taken);
    }
  }
  return samples;
}

function report(mode: "first" | "warm", sides: Side[], samples: Map<Side, Sample[]>): void {
  const title = mode === "first" ? "first launch (a fresh home for every launch)" : "warm (each side keeps its home)";
  console.log(`\n${title}, median of ${runs}:`);
  for (const side of sides) printTimeline(side, samples.get(side)!);
  for (const [moment, pick] of [
    ["window mapped", (s: Sample) => s.shownAfter],
    ["first drawing", (s: Sample) => s.drawnAfter],
  ] as const) {
    const bareTimes = samples.get(BARE)!.map(pick);
    const bare = median(bareTimes);
    console.log(`  ${moment}: bare webview ${bare.toFixed(0)} ms`);
    for (const side of sides.filter((s) => s !== BARE)) {
      const times = samples.get(side)!.map(pick);
      const shown = median(times);
      const ratio = shown / bare;
      console.log(
        `    ${side.name} ${shown.toFixed(0)} ms: ratio ${ratio.toFixed(2)}× against a budget of ${budgets[mode]}× ` +
          `(${((ratio / budgets[mode]) * 100).toFixed(0)} % of budget; ` +
          `90 % of resampled runs ${spreadText(ratioSpread(times, bareTimes))}×)`,
      );
    }
  }
}

const made = installedAt >= 0 ? null : await releaseCopy();
const root = installedAt >= 0 ? args[installedAt + 1]! : made!.root;
const program = join(root, "usr/bin/ardeno");
if (!existsSync(program)) throw new Error(`no installed copy at ${program} (${readdirSync(root).join(", ")})`);
const INSTALLED: Side = { name: "Ardeno, installed release", binary: program, title: "Ardeno" };
const BUILD: Side = { ...ARDENO, name: "Ardeno, build folder" };
const sides = [INSTALLED, BUILD, BARE];
// Whole turns, so that each side takes each place in the order equally often (see `turnOrder`).
const runs = wholeTurns(asked, sides.length);

const desktop = await startDesktop();
try {
  // The bus starts the accessibility bus on the first program's asking, as a desktop's would have
  // it running already. That first launch is no one's sample.
  const first = desktop.env();
  await sample(BARE, first.env);
  first.remove();
  await settle();
  report("first", sides, await measure(sides, desktop.env, false));
  const homes = new Map(sides.map((side) => [side, desktop.env()]));
  try {
    report("warm", sides, await measure(sides, (side) => homes.get(side)!, true));
  } finally {
    for (const home of homes.values()) home.remove();
  }
} finally {
  await desktop.stop();
  made?.remove();
}
