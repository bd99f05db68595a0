// The offered translation targets (src/speech/offline-routes.txt) against this computer: every
// route chains from English, each target's first runs through modes that the pair list's
// packages install, the engine offers exactly those targets, captions in each of them, and reads
// each aloud where eSpeak NG has a voice for it.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parseMode } from "../../bench/translation/modes";
import { END_OF_AUDIO_FRAME } from "../../ui/engine/protocol";
import { CAPTION_LANGUAGES } from "../../ui/i18n/languages";
import {
  converse,
  fliteSpeech,
  joined,
  mint,
  recipe,
  silence,
  startEngine,
  Stream,
  transcript,
  type RunningEngine,
} from "./engine-harness";

const ROOT = resolve(import.meta.dirname, "../..");
const MODES = "/usr/share/apertium/modes";

const routes = readFileSync(resolve(ROOT, "src/speech/offline-routes.txt"), "utf8")
  .split("\n")
  .filter((line) => line !== "" && !line.startsWith("#"))
  .map((line) => {
    const [target, modes] = line.split("\t");
    return { target: target!, modes: modes!.split(" ") };
  });
const targets = [...new Set(routes.map((r) => r.target))];
const pairPackages = readFileSync(resolve(ROOT, "scripts/lib/apertium-pairs"), "utf8")
  .split("\n")
  .filter((line) => /^[a-z]/u.test(line));

function owner(modeFile: string): string {
  return execFileSync("dpkg-query", ["-S", modeFile], { encoding: "utf8" }).split(":")[0]!;
}

describe("the routes list", () => {
  it("offers caption languages only, each through modes that chain from English to it", () => {
    expect(routes.length).toBeGreaterThan(0);
    for (const { target, modes } of routes) {
      expect(CAPTION_LANGUAGES).toContain(target);
      expect(target).not.toBe("en");
      const stages = modes.map(parseMode);
      expect(
        stages.every((s) => s !== null),
        modes.join(" "),
      ).toBe(true);
      expect(stages[0]!.from, modes.join(" ")).toBe("en");
      stages.slice(1).forEach((stage, i) => expect(stage!.from, modes.join(" ")).toBe(stages[i]!.to));
      expect(stages[stages.length - 1]!.target, modes.join(" ")).toBe(target);
    }
  });

  it("reaches every target by its first route through modes that packages of the pair list install, each of them used", () => {
    // Later routes of a target stand in when a package is missing, so need not be installed.
    const used = new Set<string>();
    for (const target of targets) {
      for (const mode of routes.find((r) => r.target === target)!.modes) {
        const file = `${MODES}/${mode}.mode`;
        expect(existsSync(file), `${file} (scripts/setup installs the pair list)`).toBe(true);
        const pkg = owner(file);
        expect(pairPackages, `${mode} comes from ${pkg}`).toContain(pkg);
        used.add(pkg);
      }
    }
    expect([...used].sort()).toEqual([...pairPackages].sort());
  });
});

describe("the engine with every pair installed", () => {
  let engine: RunningEngine;
  beforeAll(async () => {
    engine = await startEngine();
  });
  afterAll(async () => {
    await engine?.stop();
  });

  it("reports the list's targets as ready", () => {
    expect([...engine.targets].sort()).toEqual([...targets].sort());
  });

  // A word of "please open the door for me" in each offered target; a target added to the list
  // needs its word here.
  const DOOR: Record<string, RegExp> = {
    es: /puerta/iu,
    ca: /porta/iu,
    gl: /porta/iu,
    fr: /porte/iu,
    it: /porta/iu,
    pt: /porta/iu,
  };

  it.each(targets)("captions in %s through its route", async (target) => {
    expect(DOOR[target], `the word for door in ${target}`).toBeDefined();
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    stream.start(recipe(target));
    await stream.play(joined(silence(300), await fliteSpeech("please open the door for me"), silence(1200)));
    stream.send(END_OF_AUDIO_FRAME);
    await stream.until((frames) => transcript(frames).finished);
    expect(transcript(stream.frames).translation).toMatch(DOOR[target]!);
  });

  // What eSpeak NG itself lists, so that a target without a voice is expected to be refused.
  const hasVoice = (code: string) =>
    execFileSync("espeak-ng", [`--voices=${code}`], { encoding: "utf8" })
      .trim()
      .split("\n").length > 1;

  it.each(targets.flatMap((t) => ["Mina", "Daniel"].map((voice) => [t, voice] as const)))(
    "reads %s aloud with %s's gender where eSpeak NG has a voice for it, else says there is none",
    async (target, voice) => {
      const config = { model: "tts-rt-v2", language: target, voice, audio_format: "pcm_s16le", sample_rate: 24000 };
      const records = await converse(
        engine,
        [JSON.stringify({ ...config, stream_id: "s" }), JSON.stringify({ text: "Uno dos tres.", text_end: true, stream_id: "s" })],
        (got) => got.some((r) => r.terminated),
      );
      const audio = records.filter((r) => typeof r.audio === "string");
      const samples = new Int16Array(new Uint8Array(Buffer.concat(audio.map((r) => Buffer.from(r.audio as string, "base64")))).buffer);
      if (hasVoice(target)) {
        expect(records.find((r) => r.error_code !== undefined)).toBeUndefined();
        expect(Math.max(0, ...Array.from(samples, (v) => Math.abs(v)))).toBeGreaterThan(1000);
      } else {
        expect(records.find((r) => r.error_code !== undefined)?.error_message).toMatch(/no voice/iu);
      }
    },
  );
});
