// A session transcript as files other programs read: plain text for reading and searching,
// SubRip (.srt) and WebVTT (.vtt) subtitles timed from the speech, for a recording of the session.
import type { Lane } from "../state/state";
import type { TranscriptEntry, TranscriptSnapshot } from "./session-transcript";

export type TranscriptFormat = "text" | "srt" | "vtt";

export interface FormatOptions {
  /** Subtitles show the original above the translation. */
  readonly showOriginal: boolean;
  /** Names of the lanes, written in the text form when the session had both. */
  readonly laneNames: Readonly<Record<Lane, string>>;
  /** A line saying that the earliest part was not kept; only used when something was dropped. */
  readonly droppedNote: string;
  /** First line of the text form (a title with the date), or "" for none. */
  readonly heading: string;
  /** A language's name, for the text form of a session whose rows went into more than one. */
  readonly languageName?: (code: string) => string;
}

/** A cue needs time on screen to be read, but never runs into the next cue of its lane. */
const MIN_CUE_MS = 1000;
const MS_PER_CHARACTER = 60;
const MAX_CUE_MS = 7000;
const RLM = "\u200f";

export function renderTranscript(format: TranscriptFormat, transcript: TranscriptSnapshot, options: FormatOptions): string {
  switch (format) {
    case "text":
      return plainText(transcript, options);
    case "srt":
      return subRip(transcript, options);
    case "vtt":
      return webVtt(transcript, options);
  }
}

export function plainText(transcript: TranscriptSnapshot, options: FormatOptions): string {
  const entries = inTimeOrder(transcript.entries);
  const bothLanes = new Set(entries.map((e) => e.lane)).size > 1;
  // A conversation (or a target changed while listening): each row says which language it went into.
  const languageName = new Set(entries.map((e) => e.target)).size > 1 ? options.languageName : undefined;
  const blocks: string[] = [];
  const intro: string[] = [];
  if (options.heading !== "") intro.push(oneLine(options.heading));
  if (transcript.dropped > 0) intro.push(oneLine(options.droppedNote));
  if (intro.length > 0) blocks.push(intro.join("\n"));
  for (const entry of entries) {
    const stamp = clock(entry.startMs, "text");
    let label = bothLanes ? `${stamp}  ${options.laneNames[entry.lane]}` : stamp;
    if (languageName && entry.translation) label += ` \u2192 ${languageName(entry.target)}`;
    const lines = [label];
    if (entry.original !== "") lines.push(readable(oneLine(entry.original)));
    if (entry.translation) lines.push(readable(oneLine(entry.translation)));
    blocks.push(lines.join("\n"));
  }
  return blocks.length === 0 ? "" : `${blocks.join("\n\n")}\n`;
}

export function subRip(transcript: TranscriptSnapshot, options: FormatOptions): string {
  const cues = cuesOf(transcript, options, true);
  return cues
    .map((cue, i) => `${i + 1}\n${clock(cue.startMs, "srt")} --> ${clock(cue.endMs, "srt")}\n${cue.lines.map(srtText).join("\n")}\n`)
    .join("\n");
}

export function webVtt(transcript: TranscriptSnapshot, options: FormatOptions): string {
  const parts = ["WEBVTT\n"];
  if (transcript.dropped > 0) parts.push(`NOTE ${vttNote(options.droppedNote)}\n`);
  for (const cue of cuesOf(transcript, options, false)) {
    parts.push(`${clock(cue.startMs, "vtt")} --> ${clock(cue.endMs, "vtt")}\n${cue.lines.map(vttText).join("\n")}\n`);
  }
  return parts.join("\n");
}

interface Cue {
  readonly startMs: number;
  readonly endMs: number;
  readonly lines: readonly string[];
}

function cuesOf(transcript: TranscriptSnapshot, options: FormatOptions, noteCue: boolean): Cue[] {
  const entries = inTimeOrder(transcript.entries);
  const cues: Cue[] = [];
  // SubRip has no comments: what was dropped is said by a first cue, before the first kept one.
  if (noteCue && transcript.dropped > 0 && options.droppedNote !== "") {
    const first = entries[0]?.startMs ?? MIN_CUE_MS;
    if (first > 0) cues.push({ startMs: 0, endMs: Math.min(first, MAX_CUE_MS), lines: [oneLine(options.droppedNote)] });
  }
  entries.forEach((entry, i) => {
    const lines = cueLines(entry, options.showOriginal);
    if (lines.length === 0) return;
    const next = entries.slice(i + 1).find((e) => e.lane === entry.lane && e.startMs > entry.startMs);
    const reading = Math.min(MAX_CUE_MS, Math.max(MIN_CUE_MS, lines.join("").length * MS_PER_CHARACTER));
    let endMs = Math.max(entry.endMs, entry.startMs + reading);
    if (next) endMs = Math.max(Math.min(endMs, next.startMs), entry.startMs + 1);
    cues.push({ startMs: entry.startMs, endMs, lines });
  });
  return cues;
}

function cueLines(entry: TranscriptEntry, showOriginal: boolean): string[] {
  const original = oneLine(entry.original);
  const translation = oneLine(entry.translation ?? "");
  if (translation === "") return original === "" ? [] : [original];
  return showOriginal && original !== "" ? [original, translation] : [translation];
}

function inTimeOrder(entries: readonly TranscriptEntry[]): TranscriptEntry[] {
  // Stable: rows of one lane keep the order in which they were released.
  return entries
    .map((entry, i) => ({ entry, i }))
    .sort((a, b) => a.entry.startMs - b.entry.startMs || a.i - b.i)
    .map((x) => x.entry);
}

/** Text of a row on one line: a blank line would end a cue. */
function oneLine(text: string): string {
  return text.replace(/\s*[\r\n\u2028\u2029]+\s*/g, " ").trim();
}

/** "-->" would read as a timing line in a cue. */
function srtText(line: string): string {
  return line.replace(/-->/g, "->");
}

function vttText(line: string): string {
  return line.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function vttNote(note: string): string {
  return oneLine(note).replace(/-->/g, "->");
}

const RTL_SCRIPTS = "\\p{Script=Hebrew}\\p{Script=Arabic}\\p{Script=Syriac}\\p{Script=Thaana}\\p{Script=Nko}\\p{Script=Adlam}";
const RTL_LETTERS = new RegExp(`[${RTL_SCRIPTS}]`, "gu");
const RTL_LETTER = new RegExp(`^[${RTL_SCRIPTS}]`, "u");
const LETTERS = /\p{L}/gu;

/**
 * Editors pick a line's direction from its first strong letter; a right-to-left line that opens
 * with a Latin word (a name, a product) would be laid out left to right, so it gets a
 * right-to-left mark in front.
 */
export function readable(line: string): string {
  const rtl = line.match(RTL_LETTERS)?.length ?? 0;
  const letters = line.match(LETTERS)?.length ?? 0;
  if (rtl * 2 <= letters) return line;
  const first = /\p{L}/u.exec(line)?.[0] ?? "";
  return RTL_LETTER.test(first) ? line : RLM + line;
}

/** "0:01:02" in the text form, "00:01:02,345" in SubRip, "00:01:02.345" in WebVTT. */
export function clock(ms: number, format: TranscriptFormat): string {
  const total = Math.max(0, Math.round(ms));
  const h = Math.floor(total / 3_600_000);
  const m = Math.floor(total / 60_000) % 60;
  const s = Math.floor(total / 1000) % 60;
  const millis = total % 1000;
  const two = (n: number) => String(n).padStart(2, "0");
  if (format === "text") return `${h}:${two(m)}:${two(s)}`;
  return `${two(h)}:${two(m)}:${two(s)}${format === "srt" ? "," : "."}${String(millis).padStart(3, "0")}`;
}
