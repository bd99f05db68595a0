// Benchmark (run on request) of the whole program on its local engine, as a user meets it:
// flite sentences played into the speakers, captioned from "Computer audio" with a Spanish
// translation, and the main window watched. Prints p95 against budgets:
//   caption     end of a spoken sentence to its finished row on screen (800 ms)
//   translation end of a spoken sentence to that row's translation on screen (1200 ms)
// and, to show where the time goes, the same ends to the page receiving the sentence's final
// tokens and its translation from the engine's socket.
//   npx tsx bench/speech/screen-latency.mts [sentences] [one|both|both-silent]
// "both" listens to the microphone too (the same sentences, shifted by half a gap) with
// read-aloud on, and measures each lane's rows; "both-silent" leaves read-aloud off.
// While read-aloud speaks (and 400 ms after) the echo gate mutes both lanes, so with it on the
// gaps are long enough for each sentence and its reading to take turns; a sentence that still
// overlapped the reading is counted apart, not as late.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { run, sleep, tempDir, waitFor } from "../../tests/e2e/harness/process";
import { programEnv } from "../../tests/e2e/harness/program";
import { startPulse } from "../../tests/e2e/harness/pulse";
import { turnOnReadAloud } from "../../tests/e2e/harness/read-aloud";
import { chooseAndStart, openOn, type Cleanup } from "../../tests/e2e/harness/session";
import { startXvfb } from "../../tests/e2e/harness/x11";
import { lastSpokenSample } from "./spoken-end";

const SENTENCES = [
  "the children are playing in the garden",
  "we need to buy some bread and milk",
  "the museum is closed on mondays",
  "please turn off the lights when you leave",
  "he is learning to play the guitar",
  "my sister works at the hospital",
  "the computer needs a new battery",
  "the teacher asked a difficult question",
  "the weather will be cold tomorrow",
  "they walked along the river after dinner",
  "the shop opens at eight in the morning",
  "we watched the news on television",
];
const BUDGET = { captionP95Ms: 800, translationP95Ms: 1200 };
const RATE = 16000;
const LEAD_MS = 1500;
// Longer than any release path, so no row waits for the next sentence to be released.
const GAP_MS = 4000;
// With read-aloud each sentence also waits for its own reading and the other lane's.
const READ_ALOUD_GAP_MS = 13000;
const GATE_TAIL_MS = 400;

const count = Math.min(SENTENCES.length, Number(process.argv[2] ?? 8));
const mode = process.argv[3] === "both" || process.argv[3] === "both-silent" ? "both" : "one";
const readAloud = process.argv[3] === "both";
const sentences = SENTENCES.slice(0, count);
const gapMs = readAloud ? READ_ALOUD_GAP_MS : GAP_MS;

// Installed in the page before Start: when each finished row and each row's translation was
// first drawn (the animation frame after the change), and when each message of the
// speech-to-text socket arrived, all on the machine's wall clock.
const INSTRUMENT = `
  const seen = (window.__bench = { rows: [], frames: [], speaking: [] });
  const known = new Map();
  const look = (now) => {
    const speaking = !!document.querySelector('.tool.speaking');
    const last = seen.speaking[seen.speaking.length - 1];
    if (speaking && (!last || last.to !== null)) seen.speaking.push({ from: now, to: null });
    if (!speaking && last && last.to === null) last.to = now;
    for (const row of document.querySelectorAll('.rows .row:not(.draft)')) {
      const original = row.querySelector('.original')?.textContent ?? '';
      const translation = row.querySelector('.translation')?.textContent ?? '';
      let entry = known.get(row);
      if (!entry) {
        entry = { lane: row.className, original, translation: '', rowAt: now, translationAt: null };
        known.set(row, entry);
        seen.rows.push(entry);
      }
      if (translation && entry.translationAt === null) {
        entry.translation = translation;
        entry.translationAt = now;
      }
    }
  };
  new MutationObserver(() => requestAnimationFrame(() => look(Date.now()))).observe(document.body, {
    subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'],
  });
  const slot = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
  Object.defineProperty(WebSocket.prototype, 'onmessage', {
    configurable: true,
    get() { return slot.get.call(this); },
    set(handler) {
      const socket = this;
      slot.set.call(this, handler && function (event) {
        if (typeof event.data === 'string' && socket.url.includes('transcribe')) seen.frames.push({ at: Date.now(), url: socket.url, text: event.data });
        return handler.call(this, event);
      });
    },
  });`;

interface SeenRow {
  lane: string;
  original: string;
  translation: string;
  rowAt: number;
  translationAt: number | null;
}
interface Spoken {
  from: number;
  to: number | null;
}
interface SeenFrame {
  at: number;
  url: string;
  text: string;
}

async function fliteSamples(text: string, dir: string, index: number): Promise<Int16Array> {
  const wav = join(dir, `s${index}.wav`);
  const raw = join(dir, `s${index}.raw`);
  const made = await run("flite", ["-voice", "slt", "-t", text, "-o", wav]);
  if (made.code !== 0) throw new Error(`flite: ${made.output}`);
  const converted = await run("sox", [wav, "-r", String(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw]);
  if (converted.code !== 0) throw new Error(`sox: ${converted.output}`);
  const bytes = (await import("node:fs")).readFileSync(raw);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

/** The sentences with a gap after each, as one 16 kHz WAV; answers where each sentence starts and ends (ms). */
function programme(speech: Int16Array[], leadMs: number): { wav: Buffer; startsMs: number[]; endsMs: number[] } {
  const parts: Int16Array[] = [new Int16Array((leadMs * RATE) / 1000)];
  const startsMs: number[] = [];
  const endsMs: number[] = [];
  let at = parts[0]!.length;
  for (const s of speech) {
    startsMs.push((at / RATE) * 1000);
    endsMs.push(((at + lastSpokenSample(s) + 1) / RATE) * 1000);
    parts.push(s, new Int16Array((gapMs * RATE) / 1000));
    at += s.length + (gapMs * RATE) / 1000;
  }
  const samples = new Int16Array(at);
  let offset = 0;
  for (const p of parts) {
    samples.set(p, offset);
    offset += p.length;
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + samples.byteLength, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(samples.byteLength, 40);
  return { wav: Buffer.concat([header, Buffer.from(samples.buffer)]), startsMs, endsMs };
}

function p95(values: number[]): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)] ?? NaN;
}

/** Whether a sentence spoken from `start` to `end` was (partly) muted by the echo gate. */
function muted(start: number, end: number, spoken: Spoken[]): boolean {
  return spoken.some((s) => s.from < end && (s.to ?? Infinity) + GATE_TAIL_MS > start);
}

/** For each sentence end, the first time in `times` after it (and before the next end), or null. */
function firstAfter(ends: number[], times: number[]): (number | null)[] {
  return ends.map((end, i) => {
    const next = ends[i + 1] ?? Infinity;
    const found = times.filter((t) => t >= end && t < next).sort((a, b) => a - b)[0];
    return found === undefined ? null : found - end;
  });
}

/** When the socket delivered final tokens closing a sentence, and final translation tokens ending one. */
function socketTimes(frames: SeenFrame[], url: string): { finals: number[]; translations: number[] } {
  const finals: number[] = [];
  const translations: number[] = [];
  for (const frame of frames.filter((f) => f.url === url)) {
    const tokens =
      (JSON.parse(frame.text) as { tokens?: { text: string; is_final?: boolean; translation_status?: string }[] }).tokens ?? [];
    for (const t of tokens) {
      if (!t.is_final) continue;
      if (t.translation_status === "translation") {
        if (/[.?!]$/.test(t.text)) translations.push(frame.at);
      } else if (/^[.?!]$/.test(t.text)) finals.push(frame.at);
    }
  }
  return { finals, translations };
}

function line(label: string, values: (number | null)[], budget?: number): string {
  const got = values.filter((v): v is number => v !== null).sort((a, b) => a - b);
  const value = p95(got);
  const median = got[Math.floor(got.length / 2)] ?? NaN;
  const ratio = budget ? ` (${(value / budget).toFixed(2)} of ${budget} ms)` : "";
  const missed = values.length - got.length;
  return `${label}: p95 ${value.toFixed(0)} ms, median ${median.toFixed(0)} ms over ${got.length}${missed ? `, ${missed} missing` : ""}${ratio}`;
}

const scratch = tempDir("ardeno-screen-bench-");
const cleanups: Cleanup[] = [];
const [display, pulse] = await Promise.all([startXvfb(), startPulse()]);
try {
  const speech = await Promise.all(sentences.map((s, i) => fliteSamples(s, scratch.path, i)));
  const computer = programme(speech, LEAD_MS);
  const wavFile = join(scratch.path, "computer.wav");
  writeFileSync(wavFile, computer.wav);

  const made = programEnv(display.name, pulse.sound);
  for (const name of Object.keys(made.env)) if (name.startsWith("ARDENO_")) delete made.env[name];
  cleanups.push(made.remove);
  const driver = await openOn(made, cleanups);
  await driver.execute(INSTRUMENT);
  if (readAloud) await turnOnReadAloud(driver);
  await chooseAndStart(driver, mode === "both" ? "both" : "computer", "es");
  await sleep(1000);

  let microphoneEnds: number[] = [];
  let microphoneStarts: number[] = [];
  let microphoneFed: Promise<void> = Promise.resolve();
  if (mode === "both") {
    const microphone = programme(speech, LEAD_MS + gapMs / 2);
    const raw = microphone.wav.subarray(44);
    const { createWriteStream } = await import("node:fs");
    const out = createWriteStream(pulse.microphoneFifo);
    const startedAt = Date.now();
    microphoneEnds = microphone.endsMs.map((ms) => startedAt + ms);
    microphoneStarts = microphone.startsMs.map((ms) => startedAt + ms);
    // The pipe source reads as fast as it is written: write in real time, 100 ms at a time.
    microphoneFed = (async () => {
      const step = RATE / 10;
      for (let at = 0; at * 2 < raw.length; at += step) {
        out.write(raw.subarray(at * 2, Math.min(raw.length, (at + step) * 2)));
        const due = startedAt + ((at + step) / RATE) * 1000 - Date.now();
        if (due > 0) await sleep(due);
      }
      out.end();
    })();
  }
  // The speakers sound what paplay gives them a few ms after it starts (the sink runs at a 10 ms
  // latency); that start-up counts against the program, so the figures err on the slow side.
  const playedAt = Date.now();
  await Promise.all([pulse.play(wavFile), microphoneFed]);
  const computerEnds = computer.endsMs.map((ms) => playedAt + ms);
  const computerStarts = computer.startsMs.map((ms) => playedAt + ms);
  await sleep(GAP_MS);
  const seen = await waitFor("the page's records", () =>
    driver.execute<{ rows: SeenRow[]; frames: SeenFrame[]; speaking: Spoken[] }>("return window.__bench"),
  );

  const urls = [...new Set(seen.frames.map((f) => f.url))];
  const lanes: [string, number[], number[], string][] = [["computer", computerStarts, computerEnds, "lane-system"]];
  if (mode === "both") lanes.push(["microphone", microphoneStarts, microphoneEnds, "lane-microphone"]);
  console.log(`sentences: ${count}, mode: ${mode}${mode === "both" ? `, read-aloud ${readAloud ? "on" : "off"}` : ""}`);
  for (const [name, starts, ends, laneClass] of lanes) {
    const rows = seen.rows.filter((r) => mode === "one" || r.lane.includes(laneClass));
    // A muted sentence's end still bounds the search for the one before it.
    const gated = ends.map((end, i) => muted(starts[i]!, end, seen.speaking));
    const kept = (values: (number | null)[]) => values.filter((_, i) => !gated[i]);
    const caption = kept(
      firstAfter(
        ends,
        rows.map((r) => r.rowAt),
      ),
    );
    const translation = kept(
      firstAfter(
        ends,
        rows.flatMap((r) => (r.translationAt === null ? [] : [r.translationAt])),
      ),
    );
    console.log(`${name} lane:`);
    const mutedCount = gated.filter(Boolean).length;
    if (mutedCount) console.log(`  ${mutedCount} of ${ends.length} sentences overlapped read-aloud (muted by the echo gate), left out`);
    console.log(line("  spoken end to finished row on screen", caption, BUDGET.captionP95Ms));
    console.log(line("  spoken end to its translation on screen", translation, BUDGET.translationP95Ms));
    for (const url of urls) {
      const times = socketTimes(seen.frames, url);
      const finals = firstAfter(ends, times.finals);
      if (finals.every((f) => f === null)) continue;
      console.log(line("  spoken end to final tokens at the page", kept(finals)));
      console.log(line("  spoken end to translation tokens at the page", kept(firstAfter(ends, times.translations))));
    }
    if (process.env.BENCH_VERBOSE) for (const r of rows) console.log(`    ${r.original} | ${r.translation}`);
  }
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
  await Promise.all([display.stop(), pulse.stop()]);
  scratch.remove();
}
