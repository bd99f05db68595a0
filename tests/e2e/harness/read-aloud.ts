// Driving the program through a read-aloud session: services, the toolbar switch, the pipe
// microphone, and what the devservice saw. Shared by the read-aloud tests and their benchmark.
import { createWriteStream, readFileSync } from "node:fs";
import type { Devservice } from "../../../devservice/server";
import type { AudioRun } from "../../../devservice/stt";
import type { SynthesisRecord } from "../../../devservice/tts";
import { waitFor } from "./process";
import type { Pulse } from "./pulse";
import { chooseAndStart, control } from "./session";
import type { WebDriverSession } from "./webdriver";

const READ_ALOUD = '.tool[title="Speak each translated sentence aloud."]';

export async function turnOnReadAloud(driver: WebDriverSession): Promise<void> {
  await driver.click(READ_ALOUD);
  await waitFor("read aloud on", async () =>
    (await driver.execute<string | null>(
      `return document.querySelector(arguments[0])?.getAttribute('aria-pressed') ?? null`,
      READ_ALOUD,
    )) === "true"
      ? true
      : undefined,
  );
}

export async function isSpeaking(driver: WebDriverSession): Promise<boolean> {
  return driver.execute<boolean>(`return !!document.querySelector(arguments[0] + '.speaking')`, READ_ALOUD);
}

export { chooseAndStart };

export interface SeenRow {
  original: string;
  translation: string;
  lane: string;
}

export async function readRows(driver: WebDriverSession): Promise<SeenRow[]> {
  return driver.execute<SeenRow[]>(`return Array.from(document.querySelectorAll('.rows .row:not(.draft)')).map((row) => ({
    original: row.querySelector('.original')?.textContent ?? '',
    translation: row.querySelector('.translation')?.textContent ?? '',
    lane: row.className,
  }))`);
}

export async function rowWith(driver: WebDriverSession, text: string): Promise<SeenRow> {
  return waitFor(
    `a caption "${text}"`,
    async () => (await readRows(driver)).find((row) => row.original.includes(text) && row.translation !== ""),
    60000,
    100,
  );
}

/** Writes speech (16 kHz s16le) into the pipe microphone with a second of silence either side. */
export async function feedMicrophone(pulse: Pulse, raw: string): Promise<void> {
  const silence = Buffer.alloc(16000 * 2);
  const stream = createWriteStream(pulse.microphoneFifo);
  for (const chunk of [silence, readFileSync(raw), silence, silence]) {
    if (!stream.write(chunk)) await new Promise<void>((resolve) => stream.once("drain", () => resolve()));
  }
  await new Promise<void>((resolve) => stream.end(() => resolve()));
}

export interface TtsSeen {
  configs: Record<string, unknown>[];
  texts: { streamId: string; text: string }[];
  syntheses: SynthesisRecord[];
}

export async function ttsStreams(service: Devservice): Promise<TtsSeen[]> {
  return (await control(service, "GET", "/control/tts/streams")) as TtsSeen[];
}

/** The synthesis of `text` once all its audio has gone out. */
export async function synthesisOf(service: Devservice, text: string): Promise<SynthesisRecord> {
  return waitFor(
    `the synthesis of "${text}"`,
    async () => {
      for (const stream of await ttsStreams(service)) {
        const i = stream.texts.findIndex((t) => t.text === text);
        const done = i >= 0 ? stream.syntheses.find((s) => s.streamId === stream.texts[i]!.streamId) : undefined;
        if (done?.endedAt != null) return done;
      }
      return undefined;
    },
    30000,
    100,
  );
}

export async function sttAudioRuns(service: Devservice): Promise<AudioRun[][]> {
  const streams = (await control(service, "GET", "/control/stt/streams")) as { audioRuns: AudioRun[] }[];
  return streams.map((s) => s.audioRuns);
}

/**
 * Keeps the pipe microphone hearing a faint hiss in real time (the pipe source delivers whatever
 * is written at once): never silence, yet far below what the service takes for speech.
 */
export function murmurMicrophone(pulse: Pulse): { stop(): Promise<void> } {
  const stream = createWriteStream(pulse.microphoneFifo);
  const block = Buffer.alloc(3200);
  const timer = setInterval(() => {
    for (let i = 0; i < 1600; i++) block.writeInt16LE(Math.random() < 0.5 ? -8 : 8, i * 2);
    stream.write(block);
  }, 100);
  return {
    stop: () =>
      new Promise<void>((resolve) => {
        clearInterval(timer);
        stream.end(() => resolve());
      }),
  };
}
