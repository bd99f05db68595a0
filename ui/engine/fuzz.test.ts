// Random and mutated input: nothing may throw, and released text must still add up.
import { describe, expect, it } from "vitest";
import { decodeFrame, type SpeechResponse, type Token } from "./wire";
import { expectEveryFinalWordOnce } from "./testing/transcript-run";
import { graphemeCount } from "./text";
import { TranscriptAssembler, type CompletedPair } from "./transcript";

/** A small seeded generator, so a failure can be replayed from its seed. */
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    pick: <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)] as T,
    chance: (p: number) => next() < p,
  };
}
type Random = ReturnType<typeof random>;

const PIECES = [
  " hello",
  " world",
  "world",
  ".",
  "?",
  "!",
  ",",
  " Dr",
  ".",
  "3",
  ".14",
  " e.g",
  " mail",
  " @ab",
  "'s",
  "你好",
  "。",
  "，",
  "我们",
  "！",
  "\u0301",
  "👍",
  "🇩",
  "🇪",
  "\u200d",
  "👨",
  " ",
  "\u3000",
  "",
  "\t",
  "<end>",
  "<fin>",
  " <end>",
  ")",
  "」",
  "नमस्ते",
  "।",
  " ok",
  "e",
  "\u0600",
  "\r",
  "\n",
  " so",
  " and",
];
const STATUSES = ["original", "translation", "none", undefined, "weird"] as const;
const LANGUAGES = ["en", "zh", "fr", "zh-Hans", "", undefined] as const;
const SPEAKERS = ["1", "2", "3", "", undefined] as const;

function randomToken(r: Random, clock: { ms: number }): Record<string, unknown> {
  const token: Record<string, unknown> = { text: r.pick(PIECES) + (r.chance(0.3) ? r.pick(PIECES) : ""), is_final: r.chance(0.6) };
  const status = r.pick(STATUSES);
  if (status !== undefined) token.translation_status = status;
  const language = r.pick(LANGUAGES);
  if (language !== undefined) token.language = language;
  const speaker = r.pick(SPEAKERS);
  if (speaker !== undefined) token.speaker = speaker;
  if (status !== "translation" && r.chance(0.9)) {
    clock.ms += r.chance(0.1) ? r.int(6000) : r.int(400);
    token.start_ms = clock.ms - (r.chance(0.05) ? 5000 : 0);
    token.end_ms = clock.ms + r.int(3000) - (r.chance(0.05) ? 4000 : 0);
  }
  return token;
}

function randomWire(r: Random, clock: { ms: number }) {
  return { tokens: Array.from({ length: r.int(9) }, () => randomToken(r, clock)), total_audio_proc_ms: clock.ms };
}

function mutate(r: Random, bytes: Uint8Array): Uint8Array {
  const out = Array.from(bytes);
  for (let i = 0, n = 1 + r.int(4); i < n; i++) {
    const at = r.int(out.length + 1);
    switch (r.int(4)) {
      case 0:
        out[at] = r.int(256);
        break;
      case 1:
        out.splice(at, 1);
        break;
      case 2:
        out.splice(at, 0, r.int(256));
        break;
      default:
        out.length = at;
    }
  }
  return Uint8Array.from(out);
}

const MARKER_TEXTS = ["<end>", "<fin>"];
const WRONG_VALUES = [null, 1, 1.5, -0, "x", true, [], {}, [1], { text: "a" }];

describe("decodeFrame on random and mutated frames", () => {
  it("never throws and only ever yields well-typed records", () => {
    const r = random(20251215);
    const clock = { ms: 0 };
    const encoder = new TextEncoder();
    const kinds = new Map<string, number>();
    const badFrames: Array<string | Uint8Array> = [];
    for (let i = 0; i < 2000; i++) {
      const wire: Record<string, unknown> = randomWire(r, clock);
      if (r.chance(0.2)) {
        const target =
          r.chance(0.5) && Array.isArray(wire.tokens) && wire.tokens.length > 0
            ? (r.pick(wire.tokens as object[]) as Record<string, unknown>)
            : wire;
        target[
          r.pick(["text", "is_final", "start_ms", "speaker", "tokens", "finished", "error_code", "error_type", "total_audio_proc_ms"])
        ] = r.pick(WRONG_VALUES);
      }
      if (r.chance(0.1)) wire.error_code = r.int(600);
      let frame: string | Uint8Array = JSON.stringify(wire);
      if (r.chance(0.5)) frame = encoder.encode(frame);
      if (r.chance(0.4)) frame = mutate(r, typeof frame === "string" ? encoder.encode(frame) : frame);
      if (r.chance(0.05)) frame = Uint8Array.from({ length: r.int(64) }, () => r.int(256));

      const decoded = decodeFrame(frame);
      kinds.set(decoded.kind, (kinds.get(decoded.kind) ?? 0) + 1);
      if (decoded.kind === "response") {
        const wellTyped = decoded.response.tokens.every(
          (t) =>
            typeof t.text === "string" &&
            typeof t.isFinal === "boolean" &&
            (t.startMs === undefined || Number.isInteger(t.startMs)) &&
            (t.endMs === undefined || Number.isInteger(t.endMs)),
        );
        if (!wellTyped) badFrames.push(frame);
      } else if (decoded.kind === "serverError") {
        if (!Number.isInteger(decoded.error.code) || decoded.receiveEndReason !== `server ${decoded.error.code} ${decoded.error.type}`) {
          badFrames.push(frame);
        }
      }
    }
    expect(badFrames).toEqual([]);
    // The generator must reach every outcome, or the test proves little.
    expect([...kinds.keys()].sort()).toEqual(["response", "serverError", "undecodable"]);
  });
});

describe("the assembler on random token streams", () => {
  it.each([1, 2, 3, 4])("releases every final word exactly once (seed %i)", (seed) => {
    const r = random(seed);
    for (let stream = 0; stream < 25; stream++) {
      const clock = { ms: 0 };
      const assembler = new TranscriptAssembler();
      const sent: SpeechResponse[] = [];
      const released: CompletedPair[] = [];
      const oversized: string[] = [];
      for (let i = 0, n = r.int(60); i < n; i++) {
        const decoded = decodeFrame(JSON.stringify(randomWire(r, clock)));
        if (decoded.kind !== "response") continue;
        sent.push(decoded.response);
        const { completed, draft } = assembler.process(decoded.response);
        released.push(...completed);
        if (graphemeCount(draft.finalizedOriginal) > 300) oversized.push(draft.finalizedOriginal);
        if (r.chance(0.2)) {
          const pair = assembler.releaseStablePair({ force: r.chance(0.5) });
          if (pair) released.push(pair);
        }
        assembler.sentenceCutReplayFromMs();
        const prior = assembler.priorTranscript();
        if (prior !== null && graphemeCount(prior) > 600) oversized.push(prior);
      }
      const last = assembler.flush();
      if (last) released.push(last);
      expect(oversized).toEqual([]);
      const provisionalLeft =
        sent.at(-1)?.tokens.some((t: Token) => !t.isFinal && t.text !== "" && !MARKER_TEXTS.includes(t.text)) ?? false;
      expect(assembler.hasOpenText()).toBe(provisionalLeft);
      expect(released.filter((p) => p.original === "" && p.translation === "")).toEqual([]);
      expectEveryFinalWordOnce(sent, released);
    }
  });
});
