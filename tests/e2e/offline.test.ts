// The program as it starts out of the box: no ARDENO_* settings, so it captions with the local
// speech engine. Speech made by flite is played into the speakers and captioned from
// "Computer audio", in English with a Spanish translation.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { AUDIBLE_LEVEL } from "../../devservice/tts";
import { run, waitFor } from "./harness/process";
import { isSpeaking, turnOnReadAloud } from "./harness/read-aloud";
import { chooseAndStart, finishedRowsOnceHeard, pickLanguage, startListening, wordsHeard } from "./harness/session";
import { audibleSpan, recordSpeakers } from "./harness/sound";
import { artifacts, useWorld } from "./harness/world";

const sentences = ["the weather in paris is sunny", "this book is very interesting", "i would like a cup of coffee"];

// No devservice: out of the box the program captions with its own local engine.
const world = useWorld({ name: "offline", devservice: false });
let wav: string;

beforeAll(async () => {
  const parts: string[] = [];
  for (const [i, text] of sentences.entries()) {
    const file = join(world.scratch, `s${i}.wav`);
    const made = await run("flite", ["-voice", "slt", "-t", text, "-o", file]);
    if (made.code !== 0) throw new Error(`flite: ${made.output}`);
    parts.push(file);
  }
  const pause = join(world.scratch, "pause.wav");
  await run("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", "1.2"]);
  wav = join(world.scratch, "speech.wav");
  const joined = await run("sox", [pause, ...parts.flatMap((p) => [p, pause]), wav]);
  if (joined.code !== 0) throw new Error(`sox: ${joined.output}`);
});

describe("offline captions", () => {
  it("captions what is said in English with a Spanish translation, with no settings at all", async () => {
    const driver = await world.openProgram(world.outOfTheBoxEnv());
    const config = await driver.execute<{ speech_engine: string; stt_url: string; offline_targets: string[] }>(
      "return window.__ARDENO__.config",
    );
    expect(config.speech_engine).toBe("local");
    expect(config.stt_url).toMatch(/^ws:\/\/127\.0\.0\.1:\d+\/transcribe-websocket$/);
    expect(config.offline_targets).toContain("es");

    await driver.click('.source-picker [data-value="computer"]');
    await pickLanguage(driver, 1, "es");
    const spanishLabel = await driver.execute<string>(
      "return document.querySelectorAll('.language-picker select')[1].selectedOptions[0].textContent",
    );
    expect(spanishLabel).toContain("offline");
    await startListening(driver);
    await world.pulse.play(wav);
    const rows = await finishedRowsOnceHeard(driver, "coffee");
    writeFileSync(join(artifacts, "offline-captions.png"), await driver.screenshot());
    const original = rows
      .map((r) => r.original)
      .join(" ")
      .toLowerCase();
    expect(wordsHeard(sentences, original), original).toBeGreaterThanOrEqual(0.8);
    const translation = rows
      .map((r) => r.translation)
      .join(" ")
      .toLowerCase();
    expect(translation).toMatch(/libro|café|tiempo/);
  });

  it("reads the Spanish translations aloud with the local engine's voice", async () => {
    const driver = await world.openProgram(world.outOfTheBoxEnv());
    await turnOnReadAloud(driver);
    await chooseAndStart(driver, "computer", "es");
    await world.pulse.play(wav);
    // From here on the speakers carry only what the program says: the last sentence is
    // captioned, translated and spoken after the played speech has ended.
    const recording = await recordSpeakers(world.pulse.env, join(world.scratch, "offline-speakers.raw"));
    await waitFor("speaking", async () => ((await isSpeaking(driver)) ? true : undefined), 30000, 20);
    await waitFor("speaking to end", async () => ((await isSpeaking(driver)) ? undefined : true), 60000, 50);
    const samples = await recording.stop();
    expect(audibleSpan(samples, AUDIBLE_LEVEL), "nothing was heard from the speakers").not.toBeNull();
    const translations = await driver.execute<string[]>(
      "return Array.from(document.querySelectorAll('.rows .row:not(.draft) .translation')).map((t) => t.textContent ?? '')",
    );
    expect(translations.join(" ").toLowerCase()).toMatch(/libro|café|tiempo/);
  });
});
