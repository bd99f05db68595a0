// What came out of the speakers: a recording of the output device's monitor as 48 kHz mono
// floats, and the measures the read-aloud tests and the benchmark take of it.
import { createWriteStream, readFileSync } from "node:fs";
import { start, sleep } from "./process";

export const RECORD_RATE = 48000;

export interface Recording {
  /** Ends the recording and returns its samples. */
  stop(): Promise<Float32Array>;
}

/** Records the monitor of the null sink "speakers" (or another source) into `file`. */
export async function recordSpeakers(env: NodeJS.ProcessEnv, file: string, source = "speakers.monitor"): Promise<Recording> {
  const out = createWriteStream(file);
  const recorder = start(
    "parec",
    [`--device=${source}`, `--rate=${RECORD_RATE}`, "--channels=1", "--format=float32le", "--raw", "--latency-msec=20"],
    { env },
  );
  recorder.child.stdout!.pipe(out);
  await sleep(300); // the stream is connected and running
  if (recorder.child.exitCode !== null) throw new Error(`parec ended: ${recorder.output()}`);
  return {
    async stop() {
      await recorder.stop();
      await new Promise<void>((resolve) => out.end(() => resolve()));
      const bytes = readFileSync(file);
      const samples = new Float32Array(Math.floor(bytes.length / 4));
      for (let i = 0; i < samples.length; i++) samples[i] = bytes.readFloatLE(i * 4);
      return samples;
    },
  };
}

/** First and last sample whose magnitude reaches `level`, or null for silence. */
export function audibleSpan(samples: Float32Array, level: number): { first: number; last: number } | null {
  let first = -1;
  let last = -1;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]!) < level) continue;
    if (first < 0) first = i;
    last = i;
  }
  return first < 0 ? null : { first, last };
}

/**
 * The longest stretch, in milliseconds, inside [from, to) where the RMS of a sliding 1 ms window
 * stays below `level`: a gap in a steady tone (whose 1 ms RMS never drops that low).
 */
export function longestQuietMs(samples: Float32Array, from: number, to: number, level: number, rate = RECORD_RATE): number {
  const win = Math.round(rate / 1000);
  let sum = 0;
  let run = 0;
  let longest = 0;
  for (let i = from; i < to; i++) {
    sum += samples[i]! ** 2;
    if (i - from >= win) sum -= samples[i - win]! ** 2;
    if (i - from + 1 < win) continue;
    if (Math.sqrt(Math.max(0, sum) / win) < level) {
      run += 1;
      longest = Math.max(longest, run);
    } else {
      run = 0;
    }
  }
  return (longest * 1000) / rate;
}

/**
 * Places inside [from, to) where a steady tone breaks: quiet stretches of at least 1 ms (1 ms RMS
 * below `quietLevel`) and steps between neighbouring samples above `stepLimit`, with marks closer
 * than 10 ms counted as one place (a gap has a step at either edge). Sample positions.
 */
export function toneBreaks(
  samples: Float32Array,
  from: number,
  to: number,
  quietLevel: number,
  stepLimit: number,
  rate = RECORD_RATE,
): number[] {
  const win = Math.round(rate / 1000);
  const marks: number[] = [];
  let sum = 0;
  let quietSince = -1;
  for (let i = from; i < to; i++) {
    sum += samples[i]! ** 2;
    if (i - from >= win) sum -= samples[i - win]! ** 2;
    if (i > from && Math.abs(samples[i]! - samples[i - 1]!) > stepLimit) marks.push(i);
    if (i - from + 1 < win) continue;
    const quiet = Math.sqrt(Math.max(0, sum) / win) < quietLevel;
    if (quiet && quietSince < 0) quietSince = i;
    if (!quiet && quietSince >= 0) {
      if (i - quietSince >= win) marks.push(quietSince);
      quietSince = -1;
    }
  }
  if (quietSince >= 0 && to - quietSince >= win) marks.push(quietSince);
  marks.sort((a, b) => a - b);
  const places: number[] = [];
  for (const m of marks) if (places.length === 0 || m - places.at(-1)! > rate / 100) places.push(m);
  return places;
}
