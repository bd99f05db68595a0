// What came out of the speakers: a recording of the output device's monitor as 48 kHz mono
// floats, and the measures the read-aloud tests and the benchmark take of it.
import { createWriteStream, readFileSync } from "node:fs";
import { start, sleep } from "./process";

export const RECORD_RATE = 48000;

export interface Recording {
  /** Ends the recording and returns its samples. */
  stop(): Promise<Float32Array>;
}

/** Records the monitor of the null sink "speakers" into `file`. */
export async function recordSpeakers(env: NodeJS.ProcessEnv, file: string): Promise<Recording> {
  const out = createWriteStream(file);
  const recorder = start(
    "parec",
    ["--device=speakers.monitor", `--rate=${RECORD_RATE}`, "--channels=1", "--format=float32le", "--raw", "--latency-msec=20"],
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

/** The largest step between neighbouring samples inside [from, to): a click stands out of a smooth tone. */
export function largestStep(samples: Float32Array, from: number, to: number): number {
  let largest = 0;
  for (let i = Math.max(1, from); i < to; i++) largest = Math.max(largest, Math.abs(samples[i]! - samples[i - 1]!));
  return largest;
}
