// The three file forms of one small bilingual session, and the subtitle files read back by a
// parser this project did not write (media-captions), which must find the same cues.
import { parseText } from "media-captions";
import { describe, expect, it } from "vitest";
import type { CaptionRow } from "../state/state";
import { clock, plainText, readable, renderTranscript, subRip, webVtt, type FormatOptions } from "./formats";
import { SessionTranscript, type TranscriptEntry, type TranscriptSnapshot } from "./session-transcript";

const OPTIONS: FormatOptions = {
  showOriginal: true,
  laneNames: { microphone: "Room", system: "Computer" },
  droppedNote: "The start of this session was not kept.",
  heading: "Transcript, 15 December 2026",
};

const entry = (e: Partial<TranscriptEntry> & Pick<TranscriptEntry, "startMs" | "endMs" | "original">): TranscriptEntry => ({
  lane: "microphone",
  translation: null,
  target: "de",
  ...e,
});

/** Two lanes, a row without translation, a right-to-left row, text that looks like markup. */
const SESSION: TranscriptSnapshot = {
  dropped: 0,
  droppedUntilMs: 0,
  startedAt: 0,
  entries: [
    entry({ startMs: 1200, endMs: 3400, original: "Good morning, everyone.", translation: "Guten Morgen zusammen." }),
    entry({ startMs: 2000, endMs: 2600, lane: "system", original: "Ping!", translation: "Ping!" }),
    entry({ startMs: 4000, endMs: 4300, original: "OK.", translation: null }),
    entry({ startMs: 3_725_500, endMs: 3_729_000, original: "a < b --> c & d", translation: "שלום לכולם, iPhone חדש" }),
  ],
};

const PLAIN = `Transcript, 15 December 2026

0:00:01  Room
Good morning, everyone.
Guten Morgen zusammen.

0:00:02  Computer
Ping!
Ping!

0:00:04  Room
OK.

1:02:05  Room
a < b --> c & d
שלום לכולם, iPhone חדש
`;

const SRT = `1
00:00:01,200 --> 00:00:03,900
Good morning, everyone.
Guten Morgen zusammen.

2
00:00:02,000 --> 00:00:03,000
Ping!
Ping!

3
00:00:04,000 --> 00:00:05,000
OK.

4
01:02:05,500 --> 01:02:09,000
a < b -> c & d
שלום לכולם, iPhone חדש
`;

const VTT = `WEBVTT

00:00:01.200 --> 00:00:03.900
Good morning, everyone.
Guten Morgen zusammen.

00:00:02.000 --> 00:00:03.000
Ping!
Ping!

00:00:04.000 --> 00:00:05.000
OK.

01:02:05.500 --> 01:02:09.000
a &lt; b --&gt; c &amp; d
שלום לכולם, iPhone חדש
`;

describe("file forms of a small session", () => {
  it.each([
    ["text", PLAIN],
    ["srt", SRT],
    ["vtt", VTT],
  ] as const)("%s", (format, expected) => {
    expect(renderTranscript(format, SESSION, OPTIONS)).toBe(expected);
  });

  it("names no lane when the session had one, and writes nothing for an empty one", () => {
    const one = { ...SESSION, entries: SESSION.entries.filter((e) => e.lane === "microphone") };
    expect(
      plainText(one, { ...OPTIONS, heading: "" })
        .split("\n")
        .slice(0, 3),
    ).toEqual(["0:00:01", "Good morning, everyone.", "Guten Morgen zusammen."]);
    expect(plainText({ entries: [], dropped: 0, droppedUntilMs: 0, startedAt: 0 }, { ...OPTIONS, heading: "" })).toBe("");
  });

  it("names the language of each translated row once the rows went into more than one", () => {
    const names: Record<string, string> = { de: "German", es: "Spanish" };
    const options = { ...OPTIONS, heading: "", languageName: (code: string) => names[code] ?? code };
    const mixed = { ...SESSION, entries: SESSION.entries.map((e) => (e.lane === "system" ? { ...e, target: "es" } : e)) };
    const labels = (snapshot: TranscriptSnapshot) =>
      plainText(snapshot, options)
        .split("\n")
        .filter((line) => /^\d+:\d\d:\d\d/.test(line));
    // A row left untranslated went into no language.
    expect(labels(mixed)).toEqual([
      "0:00:01  Room \u2192 German",
      "0:00:02  Computer \u2192 Spanish",
      "0:00:04  Room",
      "1:02:05  Room \u2192 German",
    ]);
    expect(labels(SESSION)).toEqual(["0:00:01  Room", "0:00:02  Computer", "0:00:04  Room", "1:02:05  Room"]);
  });
});

/** What a player should show: each row's cue, in time order. */
function expectedCues(snapshot: TranscriptSnapshot, showOriginal: boolean) {
  return [...snapshot.entries]
    .sort((a, b) => a.startMs - b.startMs)
    .map((e) => ({
      start: e.startMs / 1000,
      text: e.translation === null ? e.original : showOriginal ? `${e.original}\n${e.translation}` : e.translation,
    }));
}

const decodeVtt = (text: string) => text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

describe("subtitles read back by another parser", () => {
  it.each([
    { type: "srt", showOriginal: true },
    { type: "srt", showOriginal: false },
    { type: "vtt", showOriginal: true },
    { type: "vtt", showOriginal: false },
  ] as const)("$type with the original shown: $showOriginal", async ({ type, showOriginal }) => {
    const file = type === "srt" ? subRip(SESSION, { ...OPTIONS, showOriginal }) : webVtt(SESSION, { ...OPTIONS, showOriginal });
    const parsed = await parseText(file, { type, strict: true });
    expect(parsed.errors).toEqual([]);
    const cues = parsed.cues.map((c) => ({ start: c.startTime, text: type === "vtt" ? decodeVtt(c.text) : c.text }));
    // SubRip keeps "-->" out of cue text; everything else comes back as written.
    const expected = expectedCues(SESSION, showOriginal).map((c) => ({
      ...c,
      text: type === "srt" ? c.text.replace("-->", "->") : c.text,
    }));
    expect(cues).toEqual(expected);
    for (const cue of parsed.cues) expect(cue.endTime).toBeGreaterThan(cue.startTime);
  });
});

describe("cue timing", () => {
  it.each([
    // [what, entries, expected end of the first cue]
    ["a short row stays up long enough to read", [entry({ startMs: 0, endMs: 200, original: "Hi." })], 1000],
    [
      "but not into the next row of its lane",
      [entry({ startMs: 0, endMs: 200, original: "Hi." }), entry({ startMs: 600, endMs: 900, original: "Yo." })],
      600,
    ],
    [
      "a row of the other lane may overlap",
      [entry({ startMs: 0, endMs: 200, original: "Hi." }), entry({ startMs: 600, endMs: 900, lane: "system", original: "Yo." })],
      1000,
    ],
    ["a long row keeps its spoken end", [entry({ startMs: 0, endMs: 9000, original: "A long one." })], 9000],
  ] as const)("%s", async (_, entries, end) => {
    const file = subRip({ entries, dropped: 0, droppedUntilMs: 0, startedAt: 0 }, OPTIONS);
    const parsed = await parseText(file, { type: "srt", strict: true });
    expect(parsed.cues[0]?.endTime).toBeCloseTo(end / 1000, 3);
  });
});

describe("the bound", () => {
  const row = (n: number): CaptionRow => ({
    id: `r${n}`,
    lane: "microphone",
    original: `Sentence ${n}.`,
    translation: `Satz ${n}.`,
    target: "de",
  });

  it("drops the oldest rows past it, and every form says so", async () => {
    const sizes: number[] = [];
    const transcript = new SessionTranscript((n) => sizes.push(n), { maxCharacters: 1000, maxEntries: 3 });
    transcript.begin(10_000);
    for (let n = 1; n <= 5; n++) transcript.add(row(n), { startAt: 10_000 + n * 2000, endAt: 11_000 + n * 2000 }, 0);
    const snapshot = transcript.snapshot();
    expect(snapshot.entries.map((e) => e.original)).toEqual(["Sentence 3.", "Sentence 4.", "Sentence 5."]);
    expect(snapshot.dropped).toBe(2);
    expect(snapshot.droppedUntilMs).toBe(5000);
    expect(sizes).toEqual([0, 1, 2, 3, 3, 3]);

    expect(plainText(snapshot, OPTIONS).split("\n").slice(0, 3)).toEqual([OPTIONS.heading, OPTIONS.droppedNote, ""]);
    expect(webVtt(snapshot, OPTIONS)).toContain(`\nNOTE ${OPTIONS.droppedNote}\n`);
    const srt = await parseText(subRip(snapshot, OPTIONS), { type: "srt", strict: true });
    expect(srt.cues.map((c) => c.text)).toEqual([
      OPTIONS.droppedNote,
      "Sentence 3.\nSatz 3.",
      "Sentence 4.\nSatz 4.",
      "Sentence 5.\nSatz 5.",
    ]);
    expect(srt.cues[0]?.endTime).toBeLessThanOrEqual(6);
    const vtt = await parseText(webVtt(snapshot, OPTIONS), { type: "vtt", strict: true });
    expect(vtt.errors).toEqual([]);
    expect(vtt.cues).toHaveLength(3);
  });

  it("by characters, keeping at least the newest row", () => {
    const transcript = new SessionTranscript(undefined, { maxCharacters: 30, maxEntries: 100 });
    transcript.begin(0);
    for (let n = 1; n <= 4; n++) transcript.add(row(n), null, n * 1000);
    // Each row is 23 characters: only the newest fits.
    expect(transcript.snapshot().entries.map((e) => e.original)).toEqual(["Sentence 4."]);
    transcript.add({ ...row(5), original: "x".repeat(100) }, null, 5000);
    expect(transcript.snapshot().entries.map((e) => e.startMs)).toEqual([5000]);
  });

  it("holds ten hours of fast bilingual speech on two lanes with the default bound", () => {
    const transcript = new SessionTranscript();
    transcript.begin(0);
    // 200 words a minute, about six characters a word, a row every 12 words.
    const text = "word ".repeat(12).trim();
    const rows = (10 * 60 * 200) / 12;
    for (let n = 0; n < rows; n++) {
      for (const lane of ["microphone", "system"] as const) {
        transcript.add({ id: `r${n}`, lane, original: text, translation: text, target: "en" }, null, n * 3600);
      }
    }
    expect(transcript.snapshot().dropped).toBe(0);
  });
});

describe("right-to-left lines", () => {
  it.each([
    ["Hebrew opening with a Latin name gets a mark", "iPhone הוא טלפון חכם מאוד", "\u200fiPhone הוא טלפון חכם מאוד"],
    ["Arabic opening with its own letters needs none", "مرحبا بالجميع iPhone", "مرحبا بالجميع iPhone"],
    ["Arabic opening with digits needs none", "3 أشخاص", "3 أشخاص"],
    ["English with one Hebrew word stays as it is", "The word שלום means peace", "The word שלום means peace"],
    ["no letters at all", "12:30", "12:30"],
  ])("%s", (_, line, expected) => {
    expect(readable(line)).toBe(expected);
  });
});

describe("clock", () => {
  it.each([
    [0, "text", "0:00:00"],
    [3_725_499, "text", "1:02:05"],
    [3_725_499, "srt", "01:02:05,499"],
    [36_000_001, "vtt", "10:00:00.001"],
    [-5, "srt", "00:00:00,000"],
  ] as const)("%i ms in %s", (ms, format, expected) => {
    expect(clock(ms, format)).toBe(expected);
  });
});
