// One hour of realistic caption traffic through decodeFrame and the transcript assembler:
// about three responses a second, English speech with Chinese translation, provisional tails,
// end markers and two speakers. Prints CPU time per hour of audio against a 2 s budget and the
// peak growth of retained heap against 2 MB.
//
//   npx tsx ui/engine/bench/transcript-bench.ts
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { decodeFrame } from "../wire";
import { TranscriptAssembler } from "../transcript";

const AUDIO_MS = 3600_000;
const RESPONSES_PER_SECOND = 3;
const CPU_BUDGET_MS = 2000;
const HEAP_BUDGET_BYTES = 2 * 1024 * 1024;

const SENTENCES: ReadonlyArray<readonly [string, string]> = [
  ["Good morning everyone and welcome to the meeting.", "大家早上好，欢迎参加会议。"],
  ["Today we will talk about the results of the last quarter.", "今天我们将讨论上个季度的结果。"],
  ["Sales went up by twelve percent in Europe.", "欧洲的销售额增长了百分之十二。"],
  ["Dr. Smith will present the numbers for Asia.", "史密斯博士将介绍亚洲的数据。"],
  ["Does anyone have a question so far?", "到目前为止有人有问题吗？"],
  ["Yes, I would like to know more about the costs.", "是的，我想更多地了解成本。"],
  ["The costs were 3.5 million, which is lower than planned.", "成本为三百五十万，低于计划。"],
  ["Let us move on to the next topic", "让我们进入下一个话题"],
];

interface Token {
  text: string;
  is_final: boolean;
  start_ms?: number;
  end_ms?: number;
  confidence?: number;
  speaker?: string;
  language: string;
  translation_status: string;
  source_language?: string;
}

/**
 * The wire frames of one hour, as the service would send them: JSON text. Each half of a
 * sentence is translated once its original is final, and that translation opens the next
 * response, ahead of newer words, as the service orders them.
 */
function buildFrames(): string[] {
  const frames: string[] = [];
  const total = (AUDIO_MS / 1000) * RESPONSES_PER_SECOND;
  let sentence = 0;
  let word = 0;
  let audioMs = 0;
  let speaker = "1";
  let pendingTranslation: string[] = [];
  const current = (i: number) => SENTENCES[i % SENTENCES.length] as readonly [string, string];
  const wordsOf = (i: number) => current(i)[0].split(" ");
  const halvesOf = (i: number) => {
    const text = current(i)[1];
    const middle = Math.ceil(text.length / 2);
    return [text.slice(0, middle), text.slice(middle)];
  };
  for (let n = 0; n < total; n++) {
    const tokens: Token[] = [];
    for (const text of pendingTranslation) {
      tokens.push({ text, is_final: true, confidence: 0.9, language: "zh", translation_status: "translation", source_language: "en" });
    }
    pendingTranslation = [];
    const finals = n % 2 === 0 ? 2 : 1; // about 1.5 words a second become final
    for (let k = 0; k < finals; k++) {
      const words = wordsOf(sentence);
      tokens.push({
        text: ` ${words[word] ?? ""}`,
        is_final: true,
        start_ms: audioMs,
        end_ms: audioMs + 280,
        confidence: 0.93,
        speaker,
        language: "en",
        translation_status: "original",
      });
      audioMs += 330;
      word++;
      const [firstHalf = "", secondHalf = ""] = halvesOf(sentence);
      if (word === Math.ceil(words.length / 2)) pendingTranslation.push(firstHalf);
      if (word >= words.length) {
        pendingTranslation.push(secondHalf);
        sentence++;
        word = 0;
        if (sentence % 5 === 0) speaker = speaker === "1" ? "2" : "1";
        if (sentence % 8 === 0) tokens.push({ text: "<end>", is_final: true, language: "en", translation_status: "none" });
      }
    }
    const next = wordsOf(sentence);
    for (let k = word; k < Math.min(word + 3, next.length); k++) {
      const startMs = audioMs + (k - word) * 330;
      tokens.push({
        text: ` ${next[k]}`,
        is_final: false,
        start_ms: startMs,
        end_ms: startMs + 280,
        confidence: 0.7,
        speaker,
        language: "en",
        translation_status: "original",
      });
    }
    frames.push(JSON.stringify({ tokens, final_audio_proc_ms: audioMs, total_audio_proc_ms: audioMs + 400 }));
  }
  return frames;
}

/** Runs the hour; `sample` is called every so many responses. */
function replay(frames: readonly string[], sample?: () => void): { rows: number; undecodable: number } {
  let assembler = new TranscriptAssembler();
  let rows = 0;
  let undecodable = 0;
  frames.forEach((frame, i) => {
    const decoded = decodeFrame(frame);
    if (decoded.kind !== "response") {
      undecodable++;
      return;
    }
    const { completed } = assembler.process(decoded.response);
    rows += completed.length;
    // What the stable-release timer does about once a second.
    if (i % 3 === 2) {
      const pair = assembler.releaseStablePair();
      if (pair) rows++;
    }
    // A lease rotation every ten minutes: flushed and replaced by a fresh assembler.
    if (i % 1800 === 1799) {
      assembler.priorTranscript();
      if (assembler.flush({ includingProvisional: true })) rows++;
      assembler = new TranscriptAssembler();
    }
    if (sample && i % 600 === 0) sample();
  });
  return { rows, undecodable };
}

function gcFunction(): () => void {
  setFlagsFromString("--expose-gc");
  return runInNewContext("gc") as () => void;
}

const frames = buildFrames();
const gc = gcFunction();

replay(frames.slice(0, 3000)); // warm-up
const start = process.cpuUsage();
const result = replay(frames);
const used = process.cpuUsage(start);
const cpuMs = (used.user + used.system) / 1000;

// Retained heap after a full collection, every 600 responses; growth is measured from the first
// sample, taken once the replay has started and its code is warm.
const samples: number[] = [];
replay(frames, () => {
  gc();
  samples.push(process.memoryUsage().heapUsed);
});
const baseline = samples[0] ?? 0;
const peak = Math.max(...samples);
const growth = peak - baseline;

const pct = (x: number) => `${(x * 100).toFixed(2)} %`;
console.log(
  `responses: ${frames.length} (${frames.length / 3600}/s over one hour of audio), rows released: ${result.rows}, undecodable: ${result.undecodable}`,
);
console.log(
  `CPU time per hour of audio: ${cpuMs.toFixed(0)} ms (budget ${CPU_BUDGET_MS} ms: ${pct(cpuMs / CPU_BUDGET_MS)} of budget; ${((cpuMs / AUDIO_MS) * 100).toFixed(4)} % of real time)`,
);
console.log(
  `peak retained heap growth (after GC, sampled every 600 responses): ${growth >= 0 ? "+" : ""}${growth} bytes (budget ${HEAP_BUDGET_BYTES} bytes: ${pct(Math.max(0, growth) / HEAP_BUDGET_BYTES)} of budget)`,
);
