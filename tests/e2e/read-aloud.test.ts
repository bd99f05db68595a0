// Read-aloud in the real program: the translation of what the room said comes out of the
// speakers whole and without gaps, and the program never listens to its own voice.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { AUDIBLE_LEVEL } from "../../devservice/tts";
import { sleep, waitFor } from "./harness/process";
import { speak, toRawMicrophonePcm } from "./harness/pulse";
import {
  chooseAndStart,
  feedMicrophone,
  isSpeaking,
  murmurMicrophone,
  readRows,
  rowWith,
  sttAudioRuns,
  synthesisOf,
  ttsStreams,
  turnOnReadAloud,
} from "./harness/read-aloud";
import { audibleSpan, RECORD_RATE, recordSpeakers, toneBreaks } from "./harness/sound";
import type { WebDriverSession } from "./harness/webdriver";
import { artifacts, demoUtterances, useWorld } from "./harness/world";

const first = demoUtterances[0]!;
const CHUNK_MS = 20;

const world = useWorld({ name: "read-aloud" });
let speechRaw: string;

beforeAll(async () => {
  // Only the first sentence, so exactly one translation is spoken.
  const wav = await speak(first.text, join(world.scratch, "speech.wav"));
  speechRaw = await toRawMicrophonePcm(wav, join(world.scratch, "speech.raw"));
});

/** Room speech through the microphone with read-aloud on; resolves once its translation has been heard. */
async function speakAndListen(driver: WebDriverSession, source: "room" | "both", screenshot?: string) {
  await turnOnReadAloud(driver);
  await chooseAndStart(driver, source, "de");
  const recording = await recordSpeakers(world.pulse.env, join(world.scratch, `${source}-speakers.raw`));
  await feedMicrophone(world.pulse, speechRaw);
  const murmur = murmurMicrophone(world.pulse);
  world.afterTest(() => murmur.stop());
  const row = await rowWith(driver, first.text);
  expect(row.translation).toContain(first.translations.de);
  const synthesis = await synthesisOf(world.service, row.translation);
  await waitFor("speaking", async () => ((await isSpeaking(driver)) ? true : undefined), 10000, 20);
  if (screenshot) writeFileSync(join(artifacts, screenshot), await driver.screenshot());
  await waitFor("speaking to end", async () => ((await isSpeaking(driver)) ? undefined : true), 30000, 50);
  await sleep(600); // the echo gate's tail, and the output's own latency
  return { row, synthesis, samples: await recording.stop() };
}

describe("read aloud", () => {
  it("speaks the new translation once, in the chosen voice, and it is heard from the speakers whole", async () => {
    const driver = await world.openProgram();
    const { row, synthesis, samples } = await speakAndListen(driver, "room", "read-aloud-speaking.png");

    const spoken = (await ttsStreams(world.service)).flatMap((s) => s.texts.map((t) => t.text));
    expect(spoken).toEqual([row.translation]);
    const [stream] = await ttsStreams(world.service);
    expect(stream!.configs[0]).toMatchObject({ voice: "Mina", language: "de", sample_rate: 48000, audio_format: "pcm_f32le" });

    const heard = audibleSpan(samples, AUDIBLE_LEVEL);
    const peak = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    expect(heard, `nothing came out of the speakers (${samples.length} samples recorded, peak ${peak})`).not.toBeNull();
    const heardSeconds = (heard!.last - heard!.first + 1) / RECORD_RATE;
    const sentSeconds = synthesis.audibleSamples / synthesis.sampleRate;
    expect(Math.abs(heardSeconds - sentSeconds) / sentSeconds).toBeLessThan(0.1);
  });

  it("with Both, sends the service only zeros on either lane while it speaks, and captions nothing of its own voice", async () => {
    const driver = await world.openProgram();
    const { synthesis, samples } = await speakAndListen(driver, "both");
    expect(audibleSpan(samples, AUDIBLE_LEVEL), "the program's voice reached the computer's output").not.toBeNull();

    // While the voice plays: from just after its first audio went out until it has played.
    const from = synthesis.firstAudioAt! + 150;
    const to = synthesis.firstAudioAt! + (1000 * synthesis.samples) / synthesis.sampleRate;
    const lanes = (await sttAudioRuns(world.service)).map((runs) => runs.filter((r) => r.lastAt >= from && r.firstAt <= to));
    expect(lanes.filter((runs) => runs.length > 0).length, "both lanes streamed audio while it spoke").toBe(2);
    for (const runs of lanes) expect(runs.filter((r) => !r.zero)).toEqual([]);
    // The microphone's hiss did reach the service before the program spoke.
    const before = (await sttAudioRuns(world.service))
      .flat()
      .filter((r) => !r.zero && r.lastAt > synthesis.textEndAt - 2000 && r.lastAt < from);
    expect(before.length).toBeGreaterThan(0);

    await sleep(1500);
    expect((await readRows(driver)).filter((row) => row.lane.includes("lane-system"))).toEqual([]);
  });

  it("plays a long utterance sent in many small chunks without gaps or clicks at their boundaries", async () => {
    await world.control("POST", "/control/tts/settings", { useFlite: false, chunkMs: CHUNK_MS, chunkIntervalMs: 1 });
    const driver = await world.openProgram();
    const { synthesis, samples } = await speakAndListen(driver, "room");
    const boundaries = Math.floor((synthesis.samples / synthesis.sampleRate) * (1000 / CHUNK_MS)) - 1;
    expect(boundaries).toBeGreaterThan(75);

    const heard = audibleSpan(samples, AUDIBLE_LEVEL)!;
    // Inside the tone's 20 ms fades at either end.
    const margin = Math.round(0.03 * RECORD_RATE);
    // A 440 Hz tone of 0.2 keeps a 1 ms RMS above 0.07 and moves at most 0.012 per sample; a
    // boundary that leaves a gap or lets two chunks overlap breaks both. A fault of the program
    // breaks every boundary; a loaded machine's output may stall now and then, which the
    // benchmark measures, so a few breaks are let through.
    const breaks = toneBreaks(samples, heard.first + margin, heard.last - margin, 0.02, 0.05);
    expect(breaks.length, `breaks at ${breaks.map((b) => ((b - heard.first) / 48).toFixed(0)).join(", ")} ms`).toBeLessThan(
      boundaries / 10,
    );
  });
});
