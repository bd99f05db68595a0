// Benchmark (run on request) of ardeno-speech through the program's own clients, on speech
// that flite makes now from 30 sentences the tests do not use. Prints ratios against budgets:
//   accuracy   word error rate of the final captions, against 10 %
//   speed      CPU seconds per second of audio of the engine with its Apertium children, one
//              stream (0.3) and two at once (0.4 for both together)
//   latency    end of a sentence in the audio to its final caption arriving, p95 (800 ms),
//              and to its translation (1200 ms); audio is sent in real time
//   drafts     while a sentence is being said, the time between one draft (or the final) and
//              the next, p95 (250 ms)
//   memory     proportional set size (PSS) of ardeno-speech and its Apertium children with two
//              streams live, against 300 MB, by part; the sum of resident sizes beside it counts
//              the pages the processes share once per process
//   stall      while one stream is being spoken, a second stream (another target) and a
//              read-aloud request start: the longest wait between two responses of the first,
//              against the one second within which the engine answers even in silence
//   npx tsx bench/speech/speech-bench.ts [sentences]
import { readdirSync, readFileSync } from "node:fs";
import { END_OF_AUDIO_FRAME } from "../../ui/engine/protocol";
import {
  converse,
  fliteSpeech,
  mint,
  recipe,
  silence,
  startEngine,
  Stream,
  words,
  type RunningEngine,
} from "../../tests/speech/engine-harness";
import { lastSpokenSample } from "./spoken-end";
import { editDistance } from "./word-errors";

const SENTENCES = [
  "the children are playing in the garden",
  "we need to buy some bread and milk",
  "the meeting starts at nine o'clock",
  "can you help me carry these boxes",
  "the museum is closed on mondays",
  "she has lived in this city for ten years",
  "the weather will be cold tomorrow",
  "please turn off the lights when you leave",
  "he is learning to play the guitar",
  "the restaurant serves fresh fish every day",
  "my sister works at the hospital",
  "they walked along the river after dinner",
  "the computer needs a new battery",
  "we are going to the beach this weekend",
  "the teacher asked a difficult question",
  "i forgot my keys in the car",
  "the garden is full of beautiful flowers",
  "the bus was late this morning",
  "our neighbours have a small dog",
  "the film was longer than we expected",
  "please write your name on the form",
  "the shop opens at eight in the morning",
  "he drinks tea with lemon every afternoon",
  "the price of coffee has gone up",
  "we watched the news on television",
  "the hotel is near the train station",
  "she wants to visit her grandmother",
  "the students are waiting for the exam results",
  "it is raining in the north of the country",
  "the doctor told him to rest for a week",
];

const BUDGET = {
  wer: 0.1,
  cpuPerAudioSecond: 0.3,
  cpuPerAudioSecondTwoStreams: 0.4,
  finalP95Ms: 800,
  translationP95Ms: 1200,
  draftP95Ms: 250,
  memoryMb: 300,
  responseGapMs: 1000,
};
const BLOCK = 320;

/** Fields of /proc/PID/stat after the command name, or null for a process gone meanwhile. */
function statFields(pid: number): string[] | null {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]!.split(" ");
  } catch {
    return null;
  }
}

/** The process and everything it started (the Apertium pipelines), as they are now. */
function processTree(root: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = statFields(Number(entry));
    if (fields) parents.set(Number(entry), Number(fields[1]));
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) for (const [pid, parent] of parents) if (parent === tree[i] && !tree.includes(pid)) tree.push(pid);
  return tree;
}

/** CPU seconds of the tree, counting the children that have ended and been waited for. */
function cpuSeconds(root: number): number {
  let ticks = 0;
  for (const pid of processTree(root)) {
    const fields = statFields(pid);
    if (!fields) continue;
    ticks += Number(fields[11]) + Number(fields[12]);
    if (pid === root) ticks += Number(fields[13]) + Number(fields[14]);
  }
  return ticks / 100;
}

/** CPU seconds of the engine process alone (recognition, the server, its threads). */
function ownCpuSeconds(root: number): number {
  const fields = statFields(root);
  return fields ? (Number(fields[11]) + Number(fields[12])) / 100 : 0;
}

interface Footprint {
  /** Sum of proportional set sizes: a page shared by several processes (program text, a file
   * they all map) is split among them, so the sum is what the tree costs the computer. */
  pssMb: number;
  /** Sum of resident sizes, for comparison: counts a shared page once in every process. */
  rssMb: number;
  /** Proportional size by part: the engine itself, and each pipeline it started. */
  parts: Map<string, number>;
}

function commandLine(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ").trim();
  } catch {
    return "";
  }
}

/** A pipeline's shell command as "eng-spa, 12 programs". */
function pipelineName(command: string): string {
  const pair = /apertium-([a-z_]+-[a-z_]+)\//.exec(command)?.[1] ?? "?";
  return `${pair}, ${command.split("|").length} programs`;
}

function footprint(root: number): Footprint {
  const result: Footprint = { pssMb: 0, rssMb: 0, parts: new Map() };
  const tree = processTree(root);
  const partOf = new Map<number, string>([[root, "engine"]]);
  for (const pid of tree) {
    if (pid === root) continue;
    const parent = Number(statFields(pid)?.[1]);
    partOf.set(pid, parent === root ? pipelineName(commandLine(pid)) : (partOf.get(parent) ?? "?"));
  }
  for (const pid of tree) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const kb = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      const pss = kb("Pss") / 1024;
      result.pssMb += pss;
      result.rssMb += kb("Rss") / 1024;
      const part = partOf.get(pid) ?? "?";
      result.parts.set(part, (result.parts.get(part) ?? 0) + pss);
    } catch {
      // ended meanwhile
    }
  }
  return result;
}

function p95(values: number[]): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)] ?? NaN;
}

interface Run {
  finals: string[];
  finalLatencyMs: number[];
  translationLatencyMs: number[];
  draftIntervalMs: number[];
  /** When each response arrived. */
  arrivals: number[];
  audioSeconds: number;
}

/** Plays the sentences in real time on one stream; notes when each sentence's audio ended. */
async function realTimeStream(engine: RunningEngine, speech: Int16Array[], onTick?: () => void, target = "es"): Promise<Run> {
  const stream = new Stream(engine, await mint(engine));
  await stream.open();
  stream.start(recipe(target));
  const endedAt: number[] = [];
  const finalAt: number[] = [];
  const translationAt: number[] = [];
  const finals: string[] = [];
  const draftIntervalMs: number[] = [];
  const arrivals: number[] = [];
  let lastNewsAt: number | null = null;
  let current = "";
  let seen = 0;
  const watch = setInterval(() => {
    for (; seen < stream.frames.length; seen++) {
      const frame = stream.frames[seen]!;
      if (frame.kind !== "response") continue;
      arrivals.push(Date.now());
      const tokens = frame.response.tokens ?? [];
      // Frames are looked at every 5 ms: close enough for intervals of a fifth of a second.
      const drafted = tokens.some((t) => !t.isFinal && t.translationStatus !== "translation");
      const closed = tokens.some((t) => t.isFinal && t.translationStatus !== "translation" && /^[.?!]$/.test(t.text));
      if (drafted || closed) {
        const now = Date.now();
        if (lastNewsAt !== null) draftIntervalMs.push(now - lastNewsAt);
        lastNewsAt = closed ? null : now;
      }
      for (const t of tokens) {
        if (!t.isFinal || t.text === "<end>") continue;
        if (t.translationStatus === "translation") {
          if (/[.?!]$/.test(t.text)) translationAt.push(Date.now());
        } else {
          current += t.text;
          if (/^[.?!]$/.test(t.text)) {
            finals.push(current);
            current = "";
            finalAt.push(Date.now());
          }
        }
      }
    }
  }, 5);
  const started = Date.now();
  let sentSamples = 0;
  const send = async (samples: Int16Array) => {
    for (let at = 0; at < samples.length; at += BLOCK) {
      const block = samples.subarray(at, Math.min(at + BLOCK, samples.length));
      stream.send({ kind: "binary", bytes: new Uint8Array(block.buffer, block.byteOffset, block.byteLength) });
      sentSamples += block.length;
      const due = started + (sentSamples / 16000) * 1000 - Date.now();
      if (due > 0) await new Promise((r) => setTimeout(r, due));
      onTick?.();
    }
  };
  await send(silence(500));
  for (const s of speech) {
    // The sentence ends with its last spoken sample, not with flite's quiet tail: a final may
    // rightly come before the tail is sent, and must still count for its own sentence.
    const spoken = lastSpokenSample(s) + 1;
    await send(s.subarray(0, spoken));
    endedAt.push(Date.now());
    await send(s.subarray(spoken));
    await send(silence(1500));
  }
  stream.send(END_OF_AUDIO_FRAME);
  await stream.until((frames) => frames.some((f) => f.kind === "response" && f.finished), 20000).catch(() => {});
  clearInterval(watch);
  stream.close();
  // Each sentence's first arrival after its end and before the next one's: a sentence heard as
  // two utterances, or one missed, does not shift the pairing of all the sentences after it.
  const pair = (arrivals: number[]) =>
    endedAt.flatMap((end, i) => {
      const found = arrivals.find((t) => t >= end && t < (endedAt[i + 1] ?? Infinity));
      return found === undefined ? [] : [found - end];
    });
  return {
    finals,
    finalLatencyMs: pair(finalAt),
    translationLatencyMs: pair(translationAt),
    draftIntervalMs,
    arrivals,
    audioSeconds: sentSamples / 16000,
  };
}

/**
 * Plays `speech` on one stream; two seconds in, another stream (to Catalan, so its pipeline
 * starts too) and a read-aloud request begin. Answers the longest wait between two responses of
 * the first stream from then until both have been answered.
 */
async function longestGapWhileOthersStart(engine: RunningEngine, speech: Int16Array[]): Promise<number> {
  let firstTick: number | null = null;
  let others: Promise<unknown> | null = null;
  let from = 0;
  let until = Infinity;
  const run = await realTimeStream(engine, speech, () => {
    const now = Date.now();
    firstTick ??= now;
    if (others || now - firstTick < 2000) return;
    from = now;
    const readAloud = converse(
      engine,
      [
        JSON.stringify({
          model: "tts-rt-v2",
          language: "en",
          voice: "Mina",
          audio_format: "pcm_f32le",
          sample_rate: 48000,
          stream_id: "s",
        }),
        JSON.stringify({ text: "The second lane has started.", text_end: true, stream_id: "s" }),
      ],
      (records) => records.some((r) => r.audio_end === true),
    );
    const second = realTimeStream(engine, speech.slice(0, 1), undefined, "ca");
    others = Promise.all([readAloud, second]).then(() => (until = Date.now()));
  });
  await others;
  const window = run.arrivals.filter((t) => t >= from && t <= until);
  let longest = 0;
  for (let i = 1; i < window.length; i++) longest = Math.max(longest, window[i]! - window[i - 1]!);
  return longest;
}

const count = Math.min(SENTENCES.length, Number(process.argv[2] ?? SENTENCES.length));
const sentences = SENTENCES.slice(0, count);
const speech = await Promise.all(sentences.map((s) => fliteSpeech(s)));
const engine = await startEngine();
const pid = engine.child.pid!;
try {
  const ratio = (value: number, budget: number) => `${(value / budget).toFixed(2)} of budget`;

  const cpuBefore = cpuSeconds(pid);
  const one = await realTimeStream(engine, speech);
  const cpuOne = (cpuSeconds(pid) - cpuBefore) / one.audioSeconds;
  const said = sentences.flatMap((s) => words(s));
  const heard = one.finals.flatMap((s) => words(s));
  const wer = editDistance(said, heard) / said.length;
  console.log(`sentences: ${count}, audio ${one.audioSeconds.toFixed(1)} s`);
  console.log(`accuracy: word error rate ${(wer * 100).toFixed(1)} % (${ratio(wer, BUDGET.wer)})`);
  console.log(`speed, one stream: ${cpuOne.toFixed(3)} CPU s per audio s (${ratio(cpuOne, BUDGET.cpuPerAudioSecond)})`);
  const finalP95 = p95(one.finalLatencyMs);
  const translationP95 = p95(one.translationLatencyMs);
  console.log(
    `latency to final caption: p95 ${finalP95.toFixed(0)} ms over ${one.finalLatencyMs.length} (${ratio(finalP95, BUDGET.finalP95Ms)})`,
  );
  console.log(
    `latency to translation: p95 ${translationP95.toFixed(0)} ms over ${one.translationLatencyMs.length} (${ratio(translationP95, BUDGET.translationP95Ms)})`,
  );

  const draftP95 = p95(one.draftIntervalMs);
  console.log(
    `draft interval while speaking: p95 ${draftP95.toFixed(0)} ms over ${one.draftIntervalMs.length} (${ratio(draftP95, BUDGET.draftP95Ms)})`,
  );

  const half = speech.slice(0, Math.max(1, Math.ceil(count / 3)));
  let peak: Footprint = { pssMb: 0, rssMb: 0, parts: new Map() };
  let sampledAt = 0;
  const cpuBeforeTwo = cpuSeconds(pid);
  const ownCpuBeforeTwo = ownCpuSeconds(pid);
  // Reading a process's page tables is not free: a few times a second is enough to find the peak.
  const sample = () => {
    if (Date.now() - sampledAt < 250) return;
    sampledAt = Date.now();
    const now = footprint(pid);
    if (now.pssMb > peak.pssMb) peak = now;
  };
  const two = await Promise.all([realTimeStream(engine, half, sample), realTimeStream(engine, [...half].reverse())]);
  const cpuTwo = (cpuSeconds(pid) - cpuBeforeTwo) / two[0].audioSeconds;
  const ownCpuTwo = (ownCpuSeconds(pid) - ownCpuBeforeTwo) / two[0].audioSeconds;
  console.log(
    `speed, two streams at once: ${cpuTwo.toFixed(3)} CPU s per audio s of both together (${ratio(cpuTwo, BUDGET.cpuPerAudioSecondTwoStreams)}); ` +
      `the engine itself ${ownCpuTwo.toFixed(3)}, its Apertium children ${(cpuTwo - ownCpuTwo).toFixed(3)}`,
  );
  console.log(
    `memory with two streams, Apertium children included: ${peak.pssMb.toFixed(0)} MB proportional (PSS) ` +
      `(${ratio(peak.pssMb, BUDGET.memoryMb)}); resident sizes added up, shared pages counted in each process: ${peak.rssMb.toFixed(0)} MB`,
  );
  for (const [part, mb] of peak.parts) console.log(`  ${part}: ${mb.toFixed(0)} MB`);

  const gap = await longestGapWhileOthersStart(engine, speech.slice(0, 4));
  console.log(
    `longest wait for a response while a second stream and read-aloud start: ${gap.toFixed(0)} ms (${ratio(gap, BUDGET.responseGapMs)})`,
  );
} finally {
  await engine.stop();
}
