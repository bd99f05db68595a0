// The transcript model of one stream: pairs original and translation tokens, releases finished
// sentences (or utterances) as completed pairs exactly once, and keeps the open text as a draft.
// All counts and cut positions are grapheme clusters, so a cut never splits a character.
import { baseLanguage } from "../i18n/languages";
import type { SpeechResponse, Token } from "./wire";
import {
  contentLength,
  firstGrapheme,
  hasNonSpaceText,
  isUnspacedScript,
  isWordGrapheme,
  looksSemanticallyComplete,
  needsJoinSpace,
  positionAfterSentences,
  sentenceCount,
  trimSpace,
} from "./text";
import { expectationOf, majority, splitRuns, type Expectation, type Run } from "./runs";
import { OpenUtterance, type CompletedPair } from "./open-utterance";
import { SpeakerAdmission } from "./speaker-admission";
import { StreamTail } from "./stream-tail";

export type { CompletedPair };

/** The open text: finalized and provisional parts, untrimmed. */
export interface TranscriptDraft {
  readonly finalizedOriginal: string;
  readonly provisionalOriginal: string;
  readonly finalizedTranslation: string;
  readonly provisionalTranslation: string;
}

export interface ProcessResult {
  readonly completed: CompletedPair[];
  readonly draft: TranscriptDraft;
}

interface Boundary {
  readonly originalCharacterCount: number;
  readonly translationCharacterCount: number;
  readonly originalEndMs: number | null;
}

interface ProvisionalTail {
  readonly text: string;
  readonly language: string | null;
  readonly translationExpected: Expectation;
}

export const SENTENCE_CUT_LEAD_IN_MS = 250;
export const CONTINUATION_GAP_MS = 2500;
export const MAX_SENTENCE_CUTS_PER_RESPONSE = 8;
const PROVISIONAL_START_LEAD_MS = 60;
const MARKERS = new Set(["<end>", "<fin>"]);
const EMPTY_TAIL: ProvisionalTail = { text: "", language: null, translationExpected: null };

function tokenLanguage(token: Token): string | null {
  return token.language === undefined ? null : baseLanguage(token.language);
}

// ---- the assembler ------------------------------------------------------------------------------

export class TranscriptAssembler {
  readonly maxUtteranceCharacters: number;
  readonly translationEnabled: boolean;

  /** Finalized text of the open utterance. */
  private readonly open = new OpenUtterance();
  private heldBoundary: Boundary | null = null;
  private heldAcrossClose = false;
  private heldCloses = 0;
  private pendingJoinOriginal = false;
  private pendingJoinTranslation = false;
  private lastOriginalEndMs: number | null = null;
  private lastFinalOriginalEndMs: number | null = null;
  private provisionalOriginalTail: ProvisionalTail = EMPTY_TAIL;
  private provisionalTranslationTail: ProvisionalTail = EMPTY_TAIL;
  private provisionalOriginalStartMs: number | null = null;
  /** Final text of the whole stream; not reset by closes. */
  private readonly tail = new StreamTail();
  private readonly admission = new SpeakerAdmission();

  constructor(options: { maxUtteranceCharacters?: number; translationEnabled?: boolean } = {}) {
    this.maxUtteranceCharacters = options.maxUtteranceCharacters ?? 300;
    this.translationEnabled = options.translationEnabled ?? true;
  }

  // ---- public operations ----

  process(response: SpeechResponse): ProcessResult {
    const completed: CompletedPair[] = [];
    let provisionalOriginal = "";
    let provisionalTranslation = "";
    let originalLanguage: string | null = null;
    let translationLanguage: string | null = null;
    let originalExpectation: Expectation = null;
    let startSet = false;
    let startMs: number | null = null;

    for (const token of response.tokens) {
      if (MARKERS.has(token.text)) {
        if (token.isFinal) this.utteranceEnd(false, completed);
        continue;
      }
      const isTranslation = token.translationStatus === "translation";
      if (token.isFinal && isTranslation) this.appendFinalTranslation(token);
      else if (token.isFinal) this.appendFinalOriginal(token, completed);
      else if (isTranslation) {
        provisionalTranslation += token.text;
        translationLanguage ??= tokenLanguage(token);
      } else {
        if (!startSet && hasNonSpaceText(token.text)) {
          startSet = true;
          startMs = token.startMs ?? null;
        }
        provisionalOriginal += token.text;
        originalLanguage ??= tokenLanguage(token);
        originalExpectation ??= this.expectationOfToken(token);
      }
    }

    this.provisionalOriginalTail = { text: provisionalOriginal, language: originalLanguage, translationExpected: originalExpectation };
    this.provisionalTranslationTail = { text: provisionalTranslation, language: translationLanguage, translationExpected: null };
    this.provisionalOriginalStartMs = startMs;

    if (this.open.original.count > this.maxUtteranceCharacters) this.utteranceEnd(true, completed);
    for (let i = 0; i < MAX_SENTENCE_CUTS_PER_RESPONSE; i++) {
      if (!this.closeFirstCompletedSentence(completed)) break;
    }
    return { completed, draft: this.draft() };
  }

  /** Closes the open utterance; with `includingProvisional` the provisional tails count as final. */
  flush(options: { includingProvisional?: boolean } = {}): CompletedPair | null {
    if (options.includingProvisional) {
      const original = this.provisionalOriginalTail;
      const translation = this.provisionalTranslationTail;
      if (original.text !== "") {
        this.appendOriginalPiece(original.text, {
          language: original.language,
          speaker: null,
          translationExpected: original.translationExpected,
          rawSpeaker: null,
        });
      }
      if (translation.text !== "") this.open.appendTranslation(this.joined(translation.text, "translation"), translation.language);
      this.provisionalOriginalTail = EMPTY_TAIL;
      this.provisionalTranslationTail = EMPTY_TAIL;
      this.provisionalOriginalStartMs = null;
    }
    return this.closeUtterance();
  }

  /** Releases the open utterance once it reads as finished (or at once with `force`). */
  releaseStablePair(options: { force?: boolean } = {}): CompletedPair | null {
    const force = options.force ?? false;
    const o = trimSpace(this.open.original.text);
    const t = trimSpace(this.open.translation.text);
    if (o === "" || this.endsInsideWord()) return null;
    if (t === "") {
      if (this.open.expectation() !== false) return null;
      if (!force && !looksSemanticallyComplete(o)) return null;
      return this.closeUtterance();
    }
    if (force || (looksSemanticallyComplete(o) && looksSemanticallyComplete(t) && this.open.translationCaughtUp())) {
      return this.closeUtterance();
    }
    return null;
  }

  hasOpenText(): boolean {
    return (
      this.open.original.text !== "" ||
      this.open.translation.text !== "" ||
      this.provisionalOriginalTail.text !== "" ||
      this.provisionalTranslationTail.text !== ""
    );
  }

  /** Where a successor stream could take over cleanly, in ms of this stream's audio; null when not now. */
  sentenceCutReplayFromMs(): number | null {
    if (this.heldBoundary !== null || this.heldAcrossClose || this.lastFinalOriginalEndMs === null) return null;
    const originalOpen = trimSpace(this.open.original.text) !== "";
    const translationOpen = trimSpace(this.open.translation.text) !== "";
    if (!originalOpen) {
      if (translationOpen || !this.tail.endsComplete()) return null;
    } else {
      if (!looksSemanticallyComplete(this.open.original.text)) return null;
      const untranslated = !translationOpen && this.open.expectation() === false;
      if (!untranslated && !this.open.translationCaughtUp()) return null;
    }
    const end = this.lastFinalOriginalEndMs;
    let point = end + SENTENCE_CUT_LEAD_IN_MS;
    if (this.provisionalOriginalStartMs !== null) {
      point = Math.max(end, Math.min(point, this.provisionalOriginalStartMs - PROVISIONAL_START_LEAD_MS));
    }
    return point;
  }

  /** The last three sentences of the stream (at most 600 graphemes), as context for a successor. */
  priorTranscript(): string | null {
    return this.tail.priorTranscript();
  }

  looksSemanticallyComplete(text: string): boolean {
    return looksSemanticallyComplete(text);
  }

  // ---- appending ----

  private expectationOfToken(token: Token): Expectation {
    if (token.translationStatus === "original") return true;
    if (token.translationStatus === "none") return false;
    if (token.translationStatus === undefined && !this.translationEnabled) return false;
    return null;
  }

  /** The piece, with a join space in front when an utterance end was held before it. */
  private joined(piece: string, side: "original" | "translation"): string {
    if (side === "original") {
      if (!this.pendingJoinOriginal) return piece;
      this.pendingJoinOriginal = false;
      return needsJoinSpace(this.open.original.text, piece) ? ` ${piece}` : piece;
    }
    if (!this.pendingJoinTranslation) return piece;
    this.pendingJoinTranslation = false;
    return needsJoinSpace(this.open.translation.text, piece) ? ` ${piece}` : piece;
  }

  private appendFinalTranslation(token: Token): void {
    const piece = this.joined(token.text, "translation");
    this.tail.appendTranslation(token.text);
    this.open.appendTranslation(piece, tokenLanguage(token));
    this.advanceHeldBoundaryTranslation();
  }

  private appendFinalOriginal(token: Token, completed: CompletedPair[]): void {
    const l = tokenLanguage(token);
    const raw = token.speaker ?? null;
    const { speaker: a, admitted } = this.admission.attribute(raw, token.startMs, token.endMs);
    if (admitted !== null) this.open.promote(admitted);
    const x = this.expectationOfToken(token);
    const c = this.open.expectation();

    // The translation expectation flipped: what came before is one utterance, what follows another.
    if (c !== null && x !== null && c !== x) {
      if (this.heldBoundary === null) {
        if (c === true && !looksSemanticallyComplete(trimSpace(this.open.translation.text))) this.holdAtCurrentEnd();
        else this.utteranceEnd(true, completed);
      } else if (!this.prefixTranslationLagging()) {
        this.splitAtHeldBoundary(l, a, x, completed);
      }
    }

    // An end was held: close it now after a pause, or on a change of language or speaker.
    if (this.heldAcrossClose && this.heldBoundary !== null) {
      const boundary = this.heldBoundary;
      const [prefix] = splitRuns(this.open.originalRuns, boundary.originalCharacterCount);
      const prefixLanguage = majority(prefix, "language");
      const prefixSpeaker = majority(prefix, "speaker");
      const gap =
        token.startMs !== undefined && boundary.originalEndMs !== null && token.startMs - boundary.originalEndMs > CONTINUATION_GAP_MS;
      const languageChange = l !== null && prefixLanguage !== null && l !== prefixLanguage;
      const speakerChange = a !== null && prefixSpeaker !== null && a !== prefixSpeaker;
      if (gap || ((languageChange || speakerChange) && !this.prefixTranslationLagging())) {
        this.splitAtHeldBoundary(l, a, x, completed);
      } else if (
        !gap &&
        !languageChange &&
        !speakerChange &&
        (prefixSpeaker === null || prefixSpeaker === a) &&
        (prefixLanguage === null || prefixLanguage === l)
      ) {
        this.heldAcrossClose = false; // the speaker simply went on
        this.heldBoundary = null;
      }
    }

    // A new language or speaker after a complete, translated sentence starts a new utterance.
    if (this.open.original.text !== "") {
      const language = majority(this.open.originalRuns, "language");
      const speaker = majority(this.open.originalRuns, "speaker");
      const changed = (language !== null && l !== null && language !== l) || (speaker !== null && a !== null && speaker !== a);
      if (
        changed &&
        this.open.translation.text !== "" &&
        looksSemanticallyComplete(this.open.original.text) &&
        looksSemanticallyComplete(this.open.translation.text)
      ) {
        this.utteranceEnd(true, completed);
      }
    }

    const piece = this.appendOriginalPiece(token.text, { language: l, speaker: a, translationExpected: x, rawSpeaker: raw });
    if (token.endMs !== undefined) {
      this.lastOriginalEndMs = token.endMs;
      this.lastFinalOriginalEndMs = token.endMs;
    }
    this.tail.appendOriginal(token.text, piece);
  }

  /** Applies a pending join and appends; returns the piece as appended. */
  private appendOriginalPiece(text: string, run: Omit<Run, "characterCount">): string {
    const piece = this.joined(text, "original");
    this.open.appendOriginal(piece, run);
    return piece;
  }

  // ---- tests on the open text ----

  /** The original ends in the middle of a word that the provisional text continues. */
  private endsInsideWord(): boolean {
    const clusters = this.open.original.clusters;
    const last = clusters[clusters.length - 1];
    const next = firstGrapheme(this.provisionalOriginalTail.text);
    if (last === undefined || next === undefined) return false;
    return isWordGrapheme(last) && isWordGrapheme(next) && !isUnspacedScript(last) && !isUnspacedScript(next);
  }

  private prefixTranslationLagging(): boolean {
    const boundary = this.heldBoundary;
    if (boundary === null) return false;
    const [prefix] = splitRuns(this.open.originalRuns, boundary.originalCharacterCount);
    if (expectationOf(prefix) !== true) return false;
    return !looksSemanticallyComplete(trimSpace(this.open.translation.head(boundary.translationCharacterCount)));
  }

  // ---- holding, closing and splitting ----

  private holdAtCurrentEnd(): void {
    this.heldAcrossClose = true;
    this.heldBoundary ??= {
      originalCharacterCount: this.open.original.count,
      translationCharacterCount: this.open.translation.count,
      originalEndMs: this.lastOriginalEndMs,
    };
  }

  private utteranceEnd(force: boolean, completed: CompletedPair[]): void {
    const boundary = this.heldBoundary;
    if (boundary !== null && boundary.originalCharacterCount < this.open.original.count) {
      const [prefix, suffix] = splitRuns(this.open.originalRuns, boundary.originalCharacterCount);
      const differ = (p: string | boolean | null, s: string | boolean | null) => p !== null && s !== null && p !== s;
      const suffixLanguage = majority(suffix, "language");
      const suffixSpeaker = majority(suffix, "speaker");
      const suffixExpectation = expectationOf(suffix);
      if (
        differ(majority(prefix, "language"), suffixLanguage) ||
        differ(majority(prefix, "speaker"), suffixSpeaker) ||
        differ(expectationOf(prefix), suffixExpectation)
      ) {
        this.splitAtHeldBoundary(suffixLanguage, suffixSpeaker, suffixExpectation, completed);
      }
    }

    const o = trimSpace(this.open.original.text);
    const t = trimSpace(this.open.translation.text);
    const expectation = this.open.expectation();
    const translationComplete = t === "" ? expectation !== true : looksSemanticallyComplete(t);
    const complete = o === "" || (looksSemanticallyComplete(o) && translationComplete);
    const lagging = expectation === true && !translationComplete;
    if (force || complete || (this.heldCloses >= 1 && !lagging)) {
      const pair = this.closeUtterance();
      if (pair) completed.push(pair);
      return;
    }
    this.holdAtCurrentEnd();
    this.heldCloses = 1;
    this.pendingJoinOriginal = true;
    this.pendingJoinTranslation = true;
  }

  private closeUtterance(): CompletedPair | null {
    const pair = this.open.close();
    this.heldBoundary = null;
    this.heldAcrossClose = false;
    this.heldCloses = 0;
    this.pendingJoinOriginal = false;
    this.pendingJoinTranslation = false;
    this.lastOriginalEndMs = null;
    return pair;
  }

  /** Closes the text before the held boundary as a pair of its own and goes on with the rest. */
  private splitAtHeldBoundary(language: string | null, speaker: string | null, expectation: Expectation, completed: CompletedPair[]): void {
    const boundary = this.heldBoundary;
    this.heldBoundary = null;
    this.heldAcrossClose = false;
    if (
      boundary === null ||
      boundary.originalCharacterCount > this.open.original.count ||
      boundary.translationCharacterCount > this.open.translation.count
    ) {
      return;
    }
    const o = boundary.originalCharacterCount;
    const t = boundary.translationCharacterCount;
    const pair = this.open.headPair(o, t);
    if (pair) completed.push(pair);

    this.open.dropFront(o, t);
    // The rest inherits what it left unsaid from the text that follows it.
    this.open.originalRuns = this.open.originalRuns.map((r) => ({
      ...r,
      language: r.language ?? language,
      speaker: r.speaker ?? speaker,
      translationExpected: r.translationExpected ?? expectation,
    }));
    if (this.open.original.text === "") this.lastOriginalEndMs = null;
    this.pendingJoinOriginal = false;
    this.pendingJoinTranslation = false;
    this.heldCloses = 0;
  }

  /** After new translation: how much of it belongs to the text before the held boundary. */
  private advanceHeldBoundaryTranslation(): void {
    const boundary = this.heldBoundary;
    if (boundary === null) return;
    const [, after] = splitRuns(this.open.originalRuns, boundary.originalCharacterCount);
    let position = boundary.translationCharacterCount;
    if (after.every((r) => r.translationExpected === false)) position = this.open.translation.count;
    else {
      const k = sentenceCount(this.open.original.clusters.slice(0, boundary.originalCharacterCount));
      if (k > 0) {
        const end = positionAfterSentences(this.open.translation.clusters, k) ?? this.open.translation.count;
        position = Math.max(position, end);
      }
    }
    if (position !== boundary.translationCharacterCount) {
      this.heldBoundary = { ...boundary, translationCharacterCount: position };
    }
  }

  // ---- sentence cuts ----

  /** Releases the first complete sentence off the front of the open utterance, if it can. */
  private closeFirstCompletedSentence(completed: CompletedPair[]): boolean {
    if (this.open.original.count === 0) return false;
    const og = this.open.original.clusters;
    const cut = this.open.firstSentenceCut();
    if (cut === null) return false;

    const p = cut.original;
    const q = cut.translation;
    const originalPart = trimSpace(this.open.original.head(p));
    const translationPart = trimSpace(this.open.translation.head(q));
    if (originalPart === "") return false;
    if (translationPart === "" && cut.needsTranslation) return false;
    if (this.heldBoundary !== null && p >= this.heldBoundary.originalCharacterCount) return false;
    if (contentLength(og) <= p) return false; // the last sentence stays open

    completed.push({ original: originalPart, translation: translationPart });
    this.open.dropFront(p, q);
    const boundary = this.heldBoundary;
    if (boundary !== null) {
      if (boundary.originalCharacterCount <= p) {
        this.heldBoundary = null;
        this.heldAcrossClose = false;
      } else {
        this.heldBoundary = {
          originalCharacterCount: boundary.originalCharacterCount - p,
          translationCharacterCount: Math.max(0, boundary.translationCharacterCount - q),
          originalEndMs: boundary.originalEndMs,
        };
      }
    }
    this.heldCloses = 0;
    return true;
  }

  private draft(): TranscriptDraft {
    return {
      finalizedOriginal: this.open.original.text,
      provisionalOriginal: this.provisionalOriginalTail.text,
      finalizedTranslation: this.open.translation.text,
      provisionalTranslation: this.provisionalTranslationTail.text,
    };
  }
}

/** A draft shows nothing when both texts are empty after trimming. */
export function isEmptyDraft(draft: TranscriptDraft): boolean {
  return (
    trimSpace(draft.finalizedOriginal + draft.provisionalOriginal) === "" &&
    trimSpace(draft.finalizedTranslation + draft.provisionalTranslation) === ""
  );
}
