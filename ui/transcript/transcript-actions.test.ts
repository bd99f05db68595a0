// Saving and copying the session transcript: what the host is asked, and the notice afterwards.
import { parseText } from "media-captions";
import { describe, expect, it } from "vitest";
import { SessionTranscript } from "./session-transcript";
import { ManualClock } from "../testing/manual-clock";
import { HostError } from "../host/host-error";
import type { SavedFile, SaveFileRequest } from "../host/save-file";
import { createAppStore } from "../state/state";
import { loadTranslator } from "../i18n/translator";
import { createTranscriptActions, fileDate } from "./transcript-actions";

const english = await loadTranslator("en");

function setup(answer: () => Promise<SavedFile | null>, clipboard: (text: string) => Promise<void> = async () => {}) {
  const clock = new ManualClock();
  const store = createAppStore();
  const transcript = new SessionTranscript();
  const requests: SaveFileRequest[] = [];
  const copied: string[] = [];
  const log: string[] = [];
  const actions = createTranscriptActions({
    store,
    transcript,
    translator: { ...english, date: (time) => new Date(time).toISOString() },
    saveFile: (request) => {
      requests.push(request);
      return answer();
    },
    writeClipboard: async (text) => {
      await clipboard(text);
      copied.push(text);
    },
    timers: clock,
    log: (line) => log.push(line),
  });
  const speak = () => {
    transcript.begin(clock.now());
    transcript.add(
      { id: "r1", lane: "microphone", original: "Hello there.", translation: "Hallo.", target: "de" },
      { startAt: clock.now() + 1500, endAt: clock.now() + 2500 },
      clock.now() + 4000,
    );
  };
  return { clock, store, transcript, actions, requests, copied, log, speak };
}

describe("save transcript", () => {
  it("offers text, SubRip and WebVTT under a dated name and tells where it went", async () => {
    const h = setup(async () => ({ path: "/home/u/Talk.srt", extension: "srt" }));
    h.speak();
    await h.actions.save();
    const request = h.requests[0]!;
    expect(request.title).toBe("Save transcript");
    expect(request.suggestedName).toBe(`Transcript ${fileDate(new Date(h.clock.now()))}`);
    expect(request.choices.map((c) => [c.label, c.extension])).toEqual([
      ["Plain text", "txt"],
      ["SubRip subtitles", "srt"],
      ["WebVTT subtitles", "vtt"],
    ]);
    expect(request.choices[0]!.content).toContain("0:00:01\nHello there.\nHallo.\n");
    const srt = await parseText(request.choices[1]!.content, { type: "srt", strict: true });
    expect(srt.cues.map((c) => [c.startTime, c.text])).toEqual([[1.5, "Hello there.\nHallo."]]);
    const vtt = await parseText(request.choices[2]!.content, { type: "vtt", strict: true });
    expect(vtt.cues.map((c) => c.text)).toEqual(["Hello there.\nHallo."]);

    expect(h.store.get().notices).toEqual([
      { id: "transcript", level: "info", key: "notice.transcriptSaved", params: { file: "Talk.srt" } },
    ]);
    h.clock.advance(6000);
    expect(h.store.get().notices).toEqual([]);
  });

  it("subtitles leave the original out when it is hidden", async () => {
    const h = setup(async () => null);
    h.store.update({ showOriginal: false });
    h.speak();
    await h.actions.save();
    const srt = await parseText(h.requests[0]!.choices[1]!.content, { type: "srt", strict: true });
    expect(srt.cues.map((c) => c.text)).toEqual(["Hallo."]);
  });

  it.each([
    ["a cancel says nothing", async (): Promise<SavedFile | null> => null, []],
    [
      "a failure stays on screen with the host's reason",
      async (): Promise<SavedFile | null> => {
        throw new HostError("could not save /mnt/x.srt: write: No space left on device");
      },
      [
        {
          id: "transcript",
          level: "error",
          key: "notice.transcriptSaveFailed",
          detail: "could not save /mnt/x.srt: write: No space left on device",
        },
      ],
    ],
  ] as const)("%s, and the transcript is kept", async (_, answer, notices) => {
    const h = setup(answer);
    h.speak();
    await h.actions.save();
    h.clock.advance(60_000);
    expect(h.store.get().notices).toEqual(notices);
    expect(h.transcript.size).toBe(1);
  });

  it("asks nothing while there is nothing to save", async () => {
    const h = setup(async () => null);
    await h.actions.save();
    await h.actions.copy();
    expect(h.requests).toEqual([]);
    expect(h.copied).toEqual([]);
  });
});

describe("copy transcript", () => {
  it("puts the plain text on the clipboard", async () => {
    const h = setup(async () => null);
    h.speak();
    await h.actions.copy();
    expect(h.copied).toHaveLength(1);
    expect(h.copied[0]).toMatch(/^Transcript of .+\n\n0:00:01\nHello there\.\nHallo\.\n$/);
    expect(h.store.get().notices.map((n) => n.key)).toEqual(["notice.transcriptCopied"]);
  });

  it("names the sides of a conversation and the language each row went into", async () => {
    const h = setup(async () => null);
    h.transcript.begin(h.clock.now(), true);
    h.transcript.add({ id: "r1", lane: "microphone", original: "Hello.", translation: "Hola.", target: "es" }, null, h.clock.now() + 1000);
    h.transcript.add(
      { id: "r2", lane: "system", original: "Gracias.", translation: "Thank you.", target: "en" },
      null,
      h.clock.now() + 3000,
    );
    await h.actions.copy();
    expect(h.copied[0]).toContain("0:00:01  Me \u2192 Spanish\nHello.\nHola.\n\n0:00:03  Them \u2192 English\nGracias.\nThank you.\n");
  });

  it("shows why the clipboard refused", async () => {
    const h = setup(
      async () => null,
      async () => {
        throw new Error("the clipboard refused the text");
      },
    );
    h.speak();
    await h.actions.copy();
    expect(h.store.get().notices).toEqual([
      { id: "transcript", level: "error", key: "notice.transcriptCopyFailed", detail: "Error: the clipboard refused the text" },
    ]);
  });
});
