// Plays a scenario against the audio a stream receives: provisional and final tokens with translations.
import type { AudioBlock } from "./vad.js";
import { BLOCK_MS } from "../ui/engine/audio-blocks.js";
import { isPunctuation, isUnspaced, tokenize, type Scenario, type Utterance } from "./scenario.js";

export interface WireToken {
  text: string;
  start_ms?: number;
  end_ms?: number;
  confidence?: number;
  is_final: boolean;
  speaker?: string;
  language?: string;
  translation_status?: "original" | "none" | "translation";
  source_language?: string;
}

export interface WireResponse {
  tokens: WireToken[];
  final_audio_proc_ms: number;
  total_audio_proc_ms: number;
  finished?: true;
}

export type TranslationConfig = { type: "one_way"; target: string } | { type: "two_way"; a: string; b: string };

export interface RecognitionOptions {
  /** Base languages of the translation; null without translation. */
  translation: TranslationConfig | null;
  languageIdentification: boolean;
  diarization: boolean;
  endpointDetection: boolean;
}

export interface TimingOptions {
  /** Speech needed before an utterance starts (debounces clicks). */
  onsetMs: number;
  /** Silence after which every remaining piece of the utterance shows as a guess. */
  revealAllSilenceMs: number;
  /** Silence after which the utterance is final and its translation follows. */
  endSilenceMs: number;
  /** Audio between a piece first showing as a guess and it becoming final. */
  finalLagMs: number;
  /** Translation pieces per response. */
  translationChunk: number;
}

export const DEFAULT_TIMING: TimingOptions = {
  onsetMs: 60,
  revealAllSilenceMs: 450,
  endSilenceMs: 600,
  finalLagMs: 360,
  translationChunk: 3,
};

/**
 * The shared position in the scenario. An utterance heard only in part (the stream dropped)
 * does not move it on, so the next stream recognises the same sentence again.
 */
export class ScenarioDeck {
  position: number;

  constructor(
    public scenario: Scenario,
    start = 0,
  ) {
    this.position = start;
  }

  utteranceAt(position: number): Utterance {
    const list = this.scenario.utterances;
    return list[((position % list.length) + list.length) % list.length]!;
  }

  completed(position: number): void {
    this.position = Math.max(this.position, position + 1);
  }
}

export function baseLanguage(code: string): string {
  const lower = code.toLowerCase();
  if (lower.startsWith("zh") || lower === "cmn" || lower === "yue") return "zh";
  return lower.split(/[-_]/).find((p) => p !== "") ?? lower;
}

interface Piece {
  text: string;
  nominalStart: number;
  nominalEnd: number;
  start?: number;
  end?: number;
  revealedAt?: number;
  final?: boolean;
}

interface Active {
  position: number;
  utterance: Utterance;
  onsetMs: number;
  lastSpeechMs: number;
  pieces: Piece[];
  revealed: number;
  finalised: number;
}

/** Deterministic confidence in [low, high) from a piece's text and place. */
function confidence(text: string, salt: number, low: number, high: number): number {
  let h = salt * 2654435761;
  for (const ch of text) h = Math.imul(h ^ ch.codePointAt(0)!, 16777619);
  const unit = ((h >>> 0) % 1000) / 1000;
  return Math.round((low + (high - low) * unit) * 1000) / 1000;
}

/**
 * Plays a scenario against the audio of one stream: speech starts an utterance, its pieces
 * show as guesses as the speech goes on and firm up a little later, and the translation follows
 * the finished sentence chunk by chunk. Nothing here looks at the wall clock.
 */
export class ScenarioPlayer {
  private active: Active | null = null;
  private speechRun = 0;
  private silenceRun = 0;
  private nowMs = 0;
  private finalMs = 0;
  private outgoing: WireToken[] = [];
  private translationQueue: WireToken[][] = [];
  private spokeBefore = false;
  private translatedBefore = false;
  private lastTailKey = "";
  /** Milliseconds of audio judged to be speech. */
  speechMs = 0;

  constructor(
    private readonly deck: ScenarioDeck,
    private readonly options: RecognitionOptions,
    private readonly timing: TimingOptions = DEFAULT_TIMING,
  ) {}

  get hasPendingOutput(): boolean {
    return this.outgoing.length > 0 || this.translationQueue.length > 0 || this.tailKey() !== this.lastTailKey;
  }

  onBlock(block: AudioBlock): void {
    this.nowMs = block.endMs;
    if (block.speech) {
      this.speechRun += BLOCK_MS;
      this.silenceRun = 0;
      this.speechMs += BLOCK_MS;
    } else {
      this.silenceRun += BLOCK_MS;
      this.speechRun = 0;
    }
    if (!this.active && block.speech && this.speechRun >= this.timing.onsetMs) {
      this.begin(block.endMs - this.speechRun);
    }
    const a = this.active;
    if (!a) return;
    if (block.speech) a.lastSpeechMs = block.endMs;
    const elapsed = a.lastSpeechMs - a.onsetMs;
    while (a.revealed < a.pieces.length && a.pieces[a.revealed]!.nominalEnd <= elapsed) this.reveal(a, a.revealed);
    if (!block.speech && this.silenceRun >= this.timing.revealAllSilenceMs) {
      while (a.revealed < a.pieces.length) this.reveal(a, a.revealed);
    }
    while (a.finalised < a.revealed && a.pieces[a.finalised]!.revealedAt! + this.timing.finalLagMs <= this.nowMs) {
      this.finalise(a, a.finalised);
    }
    if (!block.speech && this.silenceRun >= this.timing.endSilenceMs) {
      this.complete();
    } else if (block.speech && elapsed >= 2 * a.utterance.durationMs + 1500) {
      // Someone reading on without a pause: move to the next sentence.
      this.complete();
      this.begin(block.endMs);
    }
  }

  /** Finalises everything heard so far, as for end of audio or a finalize request. */
  flushAll(): void {
    if (this.active) this.complete();
  }

  /**
   * The next response: new final pieces first, then one translation chunk (all of them and the
   * closing marker when flushing), then the current guesses.
   */
  takeResponse(totalMs: number, flush = false, closingMarker?: "<fin>"): WireResponse {
    const tokens = this.outgoing;
    this.outgoing = [];
    if (flush) {
      for (const chunk of this.translationQueue) tokens.push(...chunk);
      this.translationQueue = [];
      if (closingMarker) tokens.push({ text: closingMarker, is_final: true });
    } else {
      const chunk = this.translationQueue.shift();
      if (chunk) tokens.push(...chunk);
    }
    const a = this.active;
    if (a && !flush) {
      for (let i = a.finalised; i < a.revealed; i++) {
        const piece = a.pieces[i]!;
        const isLast = i === a.revealed - 1;
        const text = isLast ? (a.utterance.guesses[piece.text] ?? piece.text) : piece.text;
        tokens.push(this.original(a, { ...piece, text }, false, i));
      }
    }
    this.lastTailKey = this.tailKey();
    let finalCandidate = totalMs;
    if (a) {
      const firstGuess = a.finalised < a.revealed ? a.pieces[a.finalised]!.start : undefined;
      finalCandidate = firstGuess ?? a.pieces[a.finalised - 1]?.end ?? a.onsetMs;
    }
    this.finalMs = Math.max(this.finalMs, Math.min(finalCandidate, totalMs));
    return { tokens, final_audio_proc_ms: this.finalMs, total_audio_proc_ms: totalMs };
  }

  private tailKey(): string {
    const a = this.active;
    if (!a) return "";
    return `${a.position}:${a.finalised}:${a.revealed}`;
  }

  private begin(onsetMs: number): void {
    const position = this.deck.position;
    const utterance = this.deck.utteranceAt(position);
    const texts = [...utterance.tokens];
    if (this.spokeBefore && !isUnspaced(utterance.text) && texts[0] && !/^\s/.test(texts[0])) texts[0] = ` ${texts[0]}`;
    const weights = texts.map((t) => (isPunctuation(t) ? 0.2 : Math.max(1, [...t.trim()].length)));
    const total = weights.reduce((s, w) => s + w, 0);
    let acc = 0;
    const pieces: Piece[] = texts.map((text, i) => {
      const nominalStart = Math.round((acc / total) * utterance.durationMs);
      acc += weights[i]!;
      return { text, nominalStart, nominalEnd: Math.round((acc / total) * utterance.durationMs) };
    });
    this.active = { position, utterance, onsetMs, lastSpeechMs: onsetMs, pieces, revealed: 0, finalised: 0 };
  }

  private reveal(a: Active, index: number): void {
    const piece = a.pieces[index]!;
    const previousEnd = a.pieces[index - 1]?.end ?? a.onsetMs;
    let start = a.onsetMs + piece.nominalStart;
    let end = a.onsetMs + piece.nominalEnd;
    if (end > a.lastSpeechMs) {
      // Speech was shorter than planned: squeeze the rest into what was heard.
      const rest = a.pieces.slice(index);
      const restNominal = rest[rest.length - 1]!.nominalEnd - piece.nominalStart || 1;
      const room = Math.max(0, a.lastSpeechMs - previousEnd);
      start = previousEnd;
      end = previousEnd + ((piece.nominalEnd - piece.nominalStart) / restNominal) * room;
    }
    piece.start = Math.max(previousEnd, Math.round(start));
    piece.end = Math.max(piece.start, Math.round(end));
    piece.revealedAt = this.nowMs;
    a.revealed = index + 1;
  }

  private finalise(a: Active, index: number): void {
    const piece = a.pieces[index]!;
    piece.final = true;
    this.outgoing.push(this.original(a, piece, true, index));
    a.finalised = index + 1;
    this.spokeBefore = true;
  }

  private complete(): void {
    const a = this.active;
    if (!a) return;
    while (a.revealed < a.pieces.length) this.reveal(a, a.revealed);
    while (a.finalised < a.pieces.length) this.finalise(a, a.finalised);
    this.active = null;
    this.deck.completed(a.position);
    if (this.options.endpointDetection) this.outgoing.push({ text: "<end>", is_final: true });
    const target = this.targetFor(a.utterance);
    const translation = target === null ? null : (a.utterance.translations[target] ?? null);
    if (target !== null && translation !== null) {
      const pieces = tokenize(translation);
      if (this.translatedBefore && !isUnspaced(translation) && pieces[0] && !/^\s/.test(pieces[0])) pieces[0] = ` ${pieces[0]}`;
      this.translatedBefore = true;
      const size = Math.max(1, this.timing.translationChunk);
      for (let i = 0; i < pieces.length; i += size) {
        this.translationQueue.push(
          pieces.slice(i, i + size).map((text, j) => ({
            text,
            confidence: confidence(text, i + j, 0.85, 0.99),
            is_final: true,
            language: target,
            translation_status: "translation" as const,
            source_language: baseLanguage(a.utterance.language),
          })),
        );
      }
    }
  }

  /** The language this utterance is translated into, or null when it is not translated. */
  private targetFor(u: Utterance): string | null {
    const t = this.options.translation;
    const spoken = baseLanguage(u.language);
    if (t === null) return null;
    if (t.type === "one_way") return spoken === t.target ? null : t.target;
    if (spoken === t.a) return t.b;
    if (spoken === t.b) return t.a;
    return null;
  }

  private translationFor(u: Utterance): string | null {
    const target = this.targetFor(u);
    return target === null ? null : (u.translations[target] ?? null);
  }

  private original(a: Active, piece: Piece, final: boolean, index: number): WireToken {
    const token: WireToken = {
      text: piece.text,
      start_ms: piece.start ?? a.onsetMs,
      end_ms: piece.end ?? a.onsetMs,
      confidence: final ? confidence(piece.text, index, 0.88, 0.99) : confidence(piece.text, index, 0.55, 0.8),
      is_final: final,
    };
    if (this.options.diarization) token.speaker = a.utterance.speaker;
    if (this.options.languageIdentification) token.language = baseLanguage(a.utterance.language);
    if (this.options.translation !== null) {
      token.translation_status = this.translationFor(a.utterance) === null ? "none" : "original";
    }
    return token;
  }
}
