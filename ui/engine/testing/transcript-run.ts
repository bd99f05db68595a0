// Drives a transcript assembler through a script and checks what users care about most.
import { expect } from "vitest";
import type { SpeechResponse } from "../wire";
import { TranscriptAssembler, type CompletedPair, type TranscriptDraft } from "../transcript";
import { finalTexts, responses } from "./transcript-lines";

export interface Run {
  assembler: TranscriptAssembler;
  /** Pairs released per response, in order. */
  perResponse: CompletedPair[][];
  pairs: CompletedPair[];
  draft: TranscriptDraft | null;
  responses: SpeechResponse[];
}

export function feed(script: string | SpeechResponse[], assembler = new TranscriptAssembler()): Run {
  const all = typeof script === "string" ? responses(script) : script;
  const perResponse: CompletedPair[][] = [];
  let draft: TranscriptDraft | null = null;
  for (const response of all) {
    const result = assembler.process(response);
    perResponse.push(result.completed);
    draft = result.draft;
  }
  return { assembler, perResponse, pairs: perResponse.flat(), draft, responses: all };
}

const SPACE = /[\p{White_Space}\p{Zs}\p{Zl}\p{Zp}]/gu;
const squeeze = (text: string) => text.replace(SPACE, "");

/**
 * Released originals (and translations), in order, add up to the final text the service sent:
 * nothing lost, nothing twice. Spaces do not count: pairs are trimmed and joins add spaces.
 */
export function expectEveryFinalWordOnce(all: readonly SpeechResponse[], released: readonly CompletedPair[]): void {
  const sent = finalTexts(all);
  expect(squeeze(released.map((p) => p.original).join(""))).toBe(squeeze(sent.original));
  expect(squeeze(released.map((p) => p.translation).join(""))).toBe(squeeze(sent.translation));
}

/** Feeds the script, flushes what is left as a stop would, and checks the invariant. */
export function feedToEnd(script: string | SpeechResponse[]): Run & { flushed: CompletedPair | null } {
  const run = feed(script);
  const flushed = run.assembler.flush();
  const released = flushed ? [...run.pairs, flushed] : run.pairs;
  expectEveryFinalWordOnce(run.responses, released);
  expect(released.every((p) => p.original !== "" || p.translation !== "")).toBe(true);
  return { ...run, flushed };
}
