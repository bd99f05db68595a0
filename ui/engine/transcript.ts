// The transcript model of one stream: pairs original and translation tokens, releases finished
// sentences (or utterances) as completed pairs exactly once, and keeps the open text as a draft.
// All counts and cut positions are grapheme clusters, so a cut never splits a character.
import { baseLanguage } from "../shell/languages";
import type { SpeechResponse, Token } from "./wire";
import {
  contentLength,
  firstGrapheme,
  hasNonSpaceText,
  isUnspacedScript,
  isWhiteSpaceGrapheme,
  isWordGrapheme,
  looksSemanticallyComplete,
  needsJoinSpace,
  nextSentenceEnd,
  positionAfterSentences,
  sentenceCount,
  trimSpace,
} from "./text";
import { GraphemeText, trimmedClusters } from "./grapheme-text";
import { expectationOf, majority, shiftAnchors, splitRuns, type Anchor, type Expectation, type Run } from "./runs";
import { SpeakerAdmission } from "./speaker-admission";

/** One released sentence or utterance; both trimmed, at least one non-empty. */
export interface CompletedPair {
  readonly original: string;
  readonly translation: string;
}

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

interface Cut {
  readonly original: number;
  readonly translation: number;
  /** Cuts that pair by alignment need a translation part. */
  readonly needsTranslation: boolean;
}

export const PRIOR_TRANSCRIPT_SENTENCES = 3;
export const PRIOR_TRANSCRIPT_CHARACTERS = 600;
export const SENTENCE_CUT_LEAD_IN_MS = 250;
export const CONTINUATION_GAP_MS = 2500;
export const TRANSCRIPT_TAIL_CAPACITY = 1200;
export const MAX_SENTENCE_CUTS_PER_RESPONSE = 8;
const TRANSCRIPT_TAIL_LIMIT = 1400;
const FINAL_TAIL_LIMIT = 64;
const FINAL_TAIL_KEEP = 32;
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
  private readonly original = new GraphemeText();
  private readonly translation = new GraphemeText();
  private originalMetadata: Run[] = [];
  private translationMetadata: Run[] = [];
  private translationAnchors: Anchor[] = [];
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
  /** The end of all final token text of the stream; not reset by closes. */
  private readonly finalOriginalTail = new GraphemeText();
  private readonly finalTranslationTail = new GraphemeText();
  /** All final original text of the stream as appended, join spaces included. */
  private readonly transcriptTail = new GraphemeText();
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

    if (this.original.count > this.maxUtteranceCharacters) this.utteranceEnd(true, completed);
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
      if (translation.text !== "") this.appendTranslationPiece(this.joined(translation.text, "translation"), translation.language);
      this.provisionalOriginalTail = EMPTY_TAIL;
      this.provisionalTranslationTail = EMPTY_TAIL;
      this.provisionalOriginalStartMs = null;
    }
    return this.closeUtterance();
  }

  /** Releases the open utterance once it reads as finished (or at once with `force`). */
  releaseStablePair(options: { force?: boolean } = {}): CompletedPair | null {
    const force = options.force ?? false;
    const o = trimSpace(this.original.text);
    const t = trimSpace(this.translation.text);
    if (o === "" || this.endsInsideWord()) return null;
    if (t === "") {
      if (this.currentTranslationExpectation() !== false) return null;
      if (!force && !looksSemanticallyComplete(o)) return null;
      return this.closeUtterance();
    }
    if (force || (looksSemanticallyComplete(o) && looksSemanticallyComplete(t) && this.translationCaughtUp())) {
      return this.closeUtterance();
    }
    return null;
  }

  hasOpenText(): boolean {
    return (
      this.original.text !== "" ||
      this.translation.text !== "" ||
      this.provisionalOriginalTail.text !== "" ||
      this.provisionalTranslationTail.text !== ""
    );
  }

  /** Where a successor stream could take over cleanly, in ms of this stream's audio; null when not now. */
  sentenceCutReplayFromMs(): number | null {
    if (this.heldBoundary !== null || this.heldAcrossClose || this.lastFinalOriginalEndMs === null) return null;
    const originalOpen = trimSpace(this.original.text) !== "";
    const translationOpen = trimSpace(this.translation.text) !== "";
    if (!originalOpen) {
      if (translationOpen) return null;
      if (!looksSemanticallyComplete(this.finalOriginalTail.text)) return null;
      const translationTail = this.finalTranslationTail.text;
      if (trimSpace(translationTail) !== "" && !looksSemanticallyComplete(translationTail)) return null;
    } else {
      if (!looksSemanticallyComplete(this.original.text)) return null;
      const untranslated = !translationOpen && this.currentTranslationExpectation() === false;
      if (!untranslated && !this.translationCaughtUp()) return null;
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
    const g = trimmedClusters(this.transcriptTail.clusters);
    if (g.length === 0) return null;
    const starts = [0];
    for (let at = nextSentenceEnd(g, 0); at !== null && at < g.length; at = nextSentenceEnd(g, at)) starts.push(at);
    const from = starts.length >= PRIOR_TRANSCRIPT_SENTENCES ? (starts[starts.length - PRIOR_TRANSCRIPT_SENTENCES] ?? 0) : 0;
    let kept = g.slice(from);
    if (kept.length > PRIOR_TRANSCRIPT_CHARACTERS) {
      kept = kept.slice(kept.length - PRIOR_TRANSCRIPT_CHARACTERS);
      const end = nextSentenceEnd(kept, 0);
      if (end !== null && end < kept.length) kept = kept.slice(end);
    }
    const result = trimSpace(kept.join(""));
    return result === "" ? null : result;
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
      return needsJoinSpace(this.original.text, piece) ? ` ${piece}` : piece;
    }
    if (!this.pendingJoinTranslation) return piece;
    this.pendingJoinTranslation = false;
    return needsJoinSpace(this.translation.text, piece) ? ` ${piece}` : piece;
  }

  private appendFinalTranslation(token: Token): void {
    const piece = this.joined(token.text, "translation");
    this.finalTranslationTail.appendCapped(token.text, FINAL_TAIL_LIMIT, FINAL_TAIL_KEEP);
    this.appendTranslationPiece(piece, tokenLanguage(token));
    this.advanceHeldBoundaryTranslation();
  }

  /** Appends to the translation, notes an anchor and pushes a run for the graphemes added. */
  private appendTranslationPiece(piece: string, language: string | null): void {
    const added = this.translation.append(piece);
    this.noteAnchor();
    if (added > 0) {
      this.translationMetadata.push({ characterCount: added, language, speaker: null, translationExpected: null, rawSpeaker: null });
    }
  }

  private noteAnchor(): void {
    const anchor = { originalCount: this.original.count, translationCount: this.translation.count };
    const lastIndex = this.translationAnchors.length - 1;
    if (this.translationAnchors[lastIndex]?.originalCount === anchor.originalCount) this.translationAnchors[lastIndex] = anchor;
    else this.translationAnchors.push(anchor);
  }

  private appendFinalOriginal(token: Token, completed: CompletedPair[]): void {
    const l = tokenLanguage(token);
    const raw = token.speaker ?? null;
    const { speaker: a, admitted } = this.admission.attribute(raw, token.startMs, token.endMs);
    if (admitted !== null) this.promoteOpenRuns(admitted);
    const x = this.expectationOfToken(token);
    const c = this.currentTranslationExpectation();

    // The translation expectation flipped: what came before is one utterance, what follows another.
    if (c !== null && x !== null && c !== x) {
      if (this.heldBoundary === null) {
        if (c === true && !looksSemanticallyComplete(trimSpace(this.translation.text))) this.holdAtCurrentEnd();
        else this.utteranceEnd(true, completed);
      } else if (!this.prefixTranslationLagging()) {
        this.splitAtHeldBoundary(l, a, x, completed);
      }
    }

    // An end was held: close it now after a pause, or on a change of language or speaker.
    if (this.heldAcrossClose && this.heldBoundary !== null) {
      const boundary = this.heldBoundary;
      const [prefix] = splitRuns(this.originalMetadata, boundary.originalCharacterCount);
      const prefixLanguage = majority(prefix, "language");
      const prefixSpeaker = majority(prefix, "speaker");
      const gap =
        token.startMs !== undefined &&
        boundary.originalEndMs !== null &&
        token.startMs - boundary.originalEndMs > CONTINUATION_GAP_MS;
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
    if (this.original.text !== "") {
      const language = majority(this.originalMetadata, "language");
      const speaker = majority(this.originalMetadata, "speaker");
      const changed = (language !== null && l !== null && language !== l) || (speaker !== null && a !== null && speaker !== a);
      if (
        changed &&
        this.translation.text !== "" &&
        looksSemanticallyComplete(this.original.text) &&
        looksSemanticallyComplete(this.translation.text)
      ) {
        this.utteranceEnd(true, completed);
      }
    }

    const piece = this.appendOriginalPiece(token.text, { language: l, speaker: a, translationExpected: x, rawSpeaker: raw });
    if (token.endMs !== undefined) {
      this.lastOriginalEndMs = token.endMs;
      this.lastFinalOriginalEndMs = token.endMs;
    }
    this.finalOriginalTail.appendCapped(token.text, FINAL_TAIL_LIMIT, FINAL_TAIL_KEEP);
    this.transcriptTail.appendCapped(piece, TRANSCRIPT_TAIL_LIMIT, TRANSCRIPT_TAIL_CAPACITY);
  }

  /** Applies a pending join, appends, pushes a run; returns the piece as appended. */
  private appendOriginalPiece(text: string, run: Omit<Run, "characterCount">): string {
    const piece = this.joined(text, "original");
    const added = this.original.append(piece);
    if (added > 0) this.originalMetadata.push({ characterCount: added, ...run });
    return piece;
  }

  private promoteOpenRuns(label: string): void {
    this.originalMetadata = this.originalMetadata.map((r) => (r.rawSpeaker === label ? { ...r, speaker: label } : r));
  }

  // ---- tests on the open text ----

  private currentTranslationExpectation(): Expectation {
    return expectationOf(this.originalMetadata);
  }

  /** The translation has reached the end of the original's content (or none is expected for the rest). */
  private translationCaughtUp(): boolean {
    const content = contentLength(this.original.clusters);
    if (content === 0) return true;
    const reached = this.translationAnchors[this.translationAnchors.length - 1]?.originalCount ?? 0;
    if (reached >= content) return true;
    const [, after] = splitRuns(this.originalMetadata, reached);
    return after.every((r) => r.translationExpected === false);
  }

  /** The original ends in the middle of a word that the provisional text continues. */
  private endsInsideWord(): boolean {
    const clusters = this.original.clusters;
    const last = clusters[clusters.length - 1];
    const next = firstGrapheme(this.provisionalOriginalTail.text);
    if (last === undefined || next === undefined) return false;
    return isWordGrapheme(last) && isWordGrapheme(next) && !isUnspacedScript(last) && !isUnspacedScript(next);
  }

  private prefixTranslationLagging(): boolean {
    const boundary = this.heldBoundary;
    if (boundary === null) return false;
    const [prefix] = splitRuns(this.originalMetadata, boundary.originalCharacterCount);
    if (expectationOf(prefix) !== true) return false;
    return !looksSemanticallyComplete(trimSpace(this.translation.head(boundary.translationCharacterCount)));
  }

  // ---- holding, closing and splitting ----

  private holdAtCurrentEnd(): void {
    this.heldAcrossClose = true;
    this.heldBoundary ??= {
      originalCharacterCount: this.original.count,
      translationCharacterCount: this.translation.count,
      originalEndMs: this.lastOriginalEndMs,
    };
  }

  private utteranceEnd(force: boolean, completed: CompletedPair[]): void {
    const boundary = this.heldBoundary;
    if (boundary !== null && boundary.originalCharacterCount < this.original.count) {
      const [prefix, suffix] = splitRuns(this.originalMetadata, boundary.originalCharacterCount);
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

    const o = trimSpace(this.original.text);
    const t = trimSpace(this.translation.text);
    const expectation = this.currentTranslationExpectation();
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
    const pair = pairOf(this.original.text, this.translation.text);
    this.original.clear();
    this.translation.clear();
    this.originalMetadata = [];
    this.translationMetadata = [];
    this.translationAnchors = [];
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
      boundary.originalCharacterCount > this.original.count ||
      boundary.translationCharacterCount > this.translation.count
    ) {
      return;
    }
    const o = boundary.originalCharacterCount;
    const t = boundary.translationCharacterCount;
    const pair = pairOf(this.original.head(o), this.translation.head(t));
    if (pair) completed.push(pair);

    this.original.dropFront(o);
    this.translation.dropFront(t);
    this.originalMetadata = splitRuns(this.originalMetadata, o)[1].map((r) => ({
      ...r,
      language: r.language ?? language,
      speaker: r.speaker ?? speaker,
      translationExpected: r.translationExpected ?? expectation,
    }));
    this.translationMetadata = splitRuns(this.translationMetadata, t)[1];
    this.translationAnchors = shiftAnchors(this.translationAnchors, o, t);
    if (this.original.text === "") this.lastOriginalEndMs = null;
    this.pendingJoinOriginal = false;
    this.pendingJoinTranslation = false;
    this.heldCloses = 0;
  }

  /** After new translation: how much of it belongs to the text before the held boundary. */
  private advanceHeldBoundaryTranslation(): void {
    const boundary = this.heldBoundary;
    if (boundary === null) return;
    const [, after] = splitRuns(this.originalMetadata, boundary.originalCharacterCount);
    let position = boundary.translationCharacterCount;
    if (after.every((r) => r.translationExpected === false)) position = this.translation.count;
    else {
      const k = sentenceCount(this.original.clusters.slice(0, boundary.originalCharacterCount));
      if (k > 0) {
        const end = positionAfterSentences(this.translation.clusters, k) ?? this.translation.count;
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
    if (this.original.count === 0) return false;
    const og = this.original.clusters;
    const cut = this.alignedCut(og) ?? this.countAlignedCut(og, this.translation.clusters) ?? this.untranslatedCut(og);
    if (cut === null) return false;

    const p = cut.original;
    const q = cut.translation;
    const originalPart = trimSpace(this.original.head(p));
    const translationPart = trimSpace(this.translation.head(q));
    if (originalPart === "") return false;
    if (translationPart === "" && cut.needsTranslation) return false;
    if (this.heldBoundary !== null && p >= this.heldBoundary.originalCharacterCount) return false;
    if (contentLength(og) <= p) return false; // the last sentence stays open

    completed.push({ original: originalPart, translation: translationPart });
    this.original.dropFront(p);
    this.translation.dropFront(q);
    this.originalMetadata = splitRuns(this.originalMetadata, p)[1];
    this.translationMetadata = splitRuns(this.translationMetadata, q)[1];
    this.translationAnchors = shiftAnchors(this.translationAnchors, p, q);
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

  /** A sentence end of the original with a translation anchor between its content end and it. */
  private alignedCut(og: readonly string[]): Cut | null {
    if (this.translationAnchors.length === 0) return null;
    for (let from = 0; ; ) {
      const e = nextSentenceEnd(og, from);
      if (e === null || e >= og.length) return null;
      let r = e;
      while (r > from && isWhiteSpaceGrapheme(og[r - 1] ?? "")) r--;
      const anchor = this.translationAnchors.find((a) => r <= a.originalCount && a.originalCount <= e);
      if (anchor) return { original: e, translation: anchor.translationCount, needsTranslation: true };
      from = e;
    }
  }

  /** Translation that came only after all of the original, sentence for sentence. */
  private countAlignedCut(og: readonly string[], tg: readonly string[]): Cut | null {
    if (!this.translationCaughtUp()) return null;
    const content = contentLength(og);
    if (!this.translationAnchors.every((a) => a.originalCount >= content)) return null;
    const eo = nextSentenceEnd(og, 0);
    const et = nextSentenceEnd(tg, 0);
    if (eo === null || et === null || sentenceCount(og) !== sentenceCount(tg)) return null;
    return { original: eo, translation: et, needsTranslation: true };
  }

  /** A first sentence that will not be translated. */
  private untranslatedCut(og: readonly string[]): Cut | null {
    if (this.translation.text !== "") return null;
    const e = nextSentenceEnd(og, 0);
    if (e === null || e >= og.length) return null;
    if (expectationOf(splitRuns(this.originalMetadata, e)[0]) !== false) return null;
    return { original: e, translation: 0, needsTranslation: false };
  }

  private draft(): TranscriptDraft {
    return {
      finalizedOriginal: this.original.text,
      provisionalOriginal: this.provisionalOriginalTail.text,
      finalizedTranslation: this.translation.text,
      provisionalTranslation: this.provisionalTranslationTail.text,
    };
  }
}

function pairOf(original: string, translation: string): CompletedPair | null {
  const pair = { original: trimSpace(original), translation: trimSpace(translation) };
  return pair.original === "" && pair.translation === "" ? null : pair;
}

/** A draft shows nothing when both texts are empty after trimming. */
export function isEmptyDraft(draft: TranscriptDraft): boolean {
  return (
    trimSpace(draft.finalizedOriginal + draft.provisionalOriginal) === "" &&
    trimSpace(draft.finalizedTranslation + draft.provisionalTranslation) === ""
  );
}
