// What both start-up benchmarks share: launching Ardeno or the bare window on a test display,
// waiting for the window to be shown, the traced start-up steps, and the process tree's memory.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { programEnv, repoRoot, type ProgramEnv } from "../../tests/e2e/harness/program";
import { startXvfb } from "../../tests/e2e/harness/x11";
import { start, waitFor, type Owned } from "../../tests/e2e/harness/process";

export interface Side {
  name: string;
  binary: string;
  /** The window's title, matched whole. */
  title: string;
}

export const ARDENO: Side = { name: "Ardeno", binary: join(repoRoot, "build/ardeno"), title: "Ardeno" };
export const BARE: Side = { name: "bare webview", binary: join(repoRoot, "build/bench/startup/bare_webview"), title: "Bare webview" };

export interface Launched {
  program: Owned;
  /** Wall-clock milliseconds at the launch. */
  launchedAt: number;
  /** Milliseconds from launch until the window was mapped: on screen, but black until drawn. */
  shownAfter: number;
  /** Milliseconds from launch until the program first drew into its window. */
  drawnAfter: number;
}

const WATCH = join(repoRoot, "build/bench/startup/window_watch");

/**
 * A test display as a desktop has it: the X server outlives its clients (without that it started
 * anew after each launch, and the next program waited up to 90 ms to connect), and one session bus
 * serves every program (without it each started a bus of its own through X11 autolaunch, and
 * WebKit's first page load waited for that and for the accessibility bus the new bus started).
 * `env()` makes a fresh home on it.
 */
export async function startDesktop(): Promise<{ env(): ProgramEnv; stop(): Promise<void> }> {
  const display = await startXvfb({ lasting: true });
  const bus = start("dbus-daemon", ["--session", "--nofork", "--print-address=1"]);
  try {
    const address = await waitFor("the session bus's address", () => /^(unix:\S+)$/m.exec(bus.output())?.[1], 5000, 10);
    return {
      env: () => programEnv(display.name, { DBUS_SESSION_BUS_ADDRESS: address }),
      async stop() {
        await bus.stop();
        await display.stop();
      },
    };
  } catch (error) {
    await bus.stop();
    await display.stop();
    throw error;
  }
}

/** Starts `side` with its start-up steps traced and waits until its window is on screen and drawn. */
export async function launchUntilShown(side: Side, env: NodeJS.ProcessEnv): Promise<Launched> {
  // The X server reports the map itself, so nothing polls the display while the program starts;
  // only after the map does the watch read a few rows of the window until something is drawn.
  const watch = start(WATCH, [side.title], { env });
  try {
    await waitFor("window_watch", () => (watch.output().includes("watching\n") ? true : undefined), 5000, 10);
    const launchedAt = performance.timeOrigin + performance.now();
    const program = start(side.binary, [], { env: { ...env, ARDENO_START_TRACE: "1" } });
    try {
      const mappedAt = await waitFor(`${side.name}'s window`, () => /watching\n(\d+(?:\.\d+)?)\n/.exec(watch.output())?.[1], 30000, 10);
      const drawnAt = await waitFor(`${side.name}'s first drawing`, () => /^drawn (\d+(?:\.\d+)?)$/m.exec(watch.output())?.[1], 10000, 10);
      return { program, launchedAt, shownAfter: Number(mappedAt) - launchedAt, drawnAfter: Number(drawnAt) - launchedAt };
    } catch (error) {
      await program.stop();
      throw new Error(`${String(error)}:\n${program.output()}`);
    }
  } finally {
    await watch.stop();
  }
}

/**
 * The traced steps as milliseconds after launch, in time order: the host's own lines
 * ("ardeno-start <epoch ms> <step>") and the page's ("ardeno-page start marks [...]").
 */
export function tracedSteps(output: string, launchedAt: number): Array<{ step: string; after: number }> {
  const steps: Array<{ step: string; after: number }> = [];
  for (const line of output.split("\n")) {
    const host = /^ardeno-start (\d+(?:\.\d+)?) (.+)$/.exec(line);
    if (host) steps.push({ step: host[2]!, after: Number(host[1]) - launchedAt });
    const page = /^ardeno-page start marks (.+)$/.exec(line);
    if (page) {
      for (const mark of JSON.parse(page[1]!) as Array<{ step: string; at: number }>)
        steps.push({ step: `page: ${mark.step}`, after: mark.at - launchedAt });
    }
  }
  return steps.sort((a, b) => a.after - b.after);
}

/** Waits until the page has reported its marks (sent right after the window is shown). */
export async function waitForPageMarks(launched: Launched, timeoutMs = 5000): Promise<void> {
  const deadline = performance.now() + timeoutMs;
  while (!launched.program.output().includes("ardeno-page start marks") && performance.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 20));
}

/**
 * The order of round `round`: turned by one place each round, so that over a multiple of
 * `sides.length` rounds each side takes each place equally often. The place moves the toolkit's
 * start on Xvfb by up to 50 ms: with the order reversed every round, the side in the middle of
 * three always opened the display about that much sooner than the other two.
 */
export function turnOrder<T>(sides: readonly T[], round: number): T[] {
  const shift = round % sides.length;
  return [...sides.slice(shift), ...sides.slice(0, shift)];
}

/** `asked` rounded up to whole turns of `places`. */
export const wholeTurns = (asked: number, places: number) => Math.ceil(asked / places) * places;

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/**
 * The middle 90 % of the ratio of medians `of / to` over launches drawn again, with replacement,
 * from each side's own: how far the ratio moves with which launches a run happened to get. Seeded,
 * so the same launches give the same spread.
 */
export function ratioSpread(of: number[], to: number[], resamples = 2000): [number, number] {
  let seed = 0x2545f491;
  // mulberry32: small, and good enough to pick launches
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const drawn = (values: number[]) => values.map(() => values[Math.floor(random() * values.length)]!);
  const ratios = Array.from({ length: resamples }, () => median(drawn(of)) / median(drawn(to))).sort((a, b) => a - b);
  return [ratios[Math.floor(resamples * 0.05)]!, ratios[Math.ceil(resamples * 0.95) - 1]!];
}

/** "1.08–1.19": a spread as the benches print it. */
export const spreadText = ([low, high]: [number, number], digits = 2) => `${low.toFixed(digits)}–${high.toFixed(digits)}`;

/** Median time after launch of every step seen in at least half of the runs, in time order. */
export function medianTimeline(runs: Array<Array<{ step: string; after: number }>>): Array<{ step: string; after: number }> {
  const byStep = new Map<string, number[]>();
  for (const steps of runs) {
    const seen = new Set<string>();
    for (const { step, after } of steps) {
      if (seen.has(step)) continue; // a step that repeats (a command sent twice) counts at its first time
      seen.add(step);
      byStep.set(step, [...(byStep.get(step) ?? []), after]);
    }
  }
  return [...byStep]
    .filter(([, times]) => times.length * 2 >= runs.length)
    .map(([step, times]) => ({ step, after: median(times) }))
    .sort((a, b) => a.after - b.after);
}

export interface TreeMemory {
  processes: Array<{ pid: number; name: string; pssKiB: number; rssKiB: number }>;
  pssKiB: number;
  rssKiB: number;
}

/** PSS and RSS of `root` and all its descendants (WebKit's web and network processes included). */
export function treeMemory(root: number): TreeMemory {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      // The name may hold spaces and parentheses: the fields after it follow the last ")".
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone already
    }
  }
  const processes: TreeMemory["processes"] = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop()!;
    pending.push(...(children.get(pid) ?? []));
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
      const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
      const name = readFileSync(`/proc/${pid}/comm`, "latin1").trim();
      processes.push({ pid, name, pssKiB: field("Pss"), rssKiB: field("Rss") });
    } catch {
      // a process without memory of its own (or gone)
    }
  }
  return {
    processes,
    pssKiB: processes.reduce((sum, p) => sum + p.pssKiB, 0),
    rssKiB: processes.reduce((sum, p) => sum + p.rssKiB, 0),
  };
}
