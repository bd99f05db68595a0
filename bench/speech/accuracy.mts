// Benchmark (run on request): how well ardeno-speech hears varied voices, made now — flite and
// eSpeak NG voices, slower and faster speech, room reverb, and noise or music mixed in with sox
// at several signal-to-noise ratios. Each condition is one recording (its sentences with pauses
// between, noise running throughout) sent through the program's socket client faster than real
// time; its word error rate counts the words of the final captions against the words said.
// Tuning and held-out sentences are scored apart: choose settings on the first, judge them on
// the second. The engine as built is one column; each --try runs one more engine with those
// decoder settings (ARDENO_SPEECH_DECODER), all at once; --before adds the engine as it was
// before its accuracy work (no level normaliser, the decoder's own HMM bound). Decode speed is
// each engine's CPU seconds per audio second. Each condition's figure goes to standard error as
// it is known.
//   npx tsx bench/speech/accuracy.mts [--set=tuning|held-out|both] [--sentences=N]
//       [--conditions=REGEX] [--try="-lw 9 -wip 0.5;-beam 1e-60"] [--before] [--no-built] [--show]
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { END_OF_AUDIO_FRAME } from "../../ui/engine/protocol";
import { KEEPALIVE_FRAME } from "../../ui/engine/wire";
import { startMessage } from "../../ui/engine/start-message";
import {
  joined,
  mint,
  recipe,
  responses,
  serverErrors,
  silence,
  startEngine,
  Stream,
  transcript,
  words,
} from "../../tests/speech/engine-harness";
import { ACCURACY_SENTENCES, type AccuracySplit } from "./accuracy-sentences";
import { editDistance } from "./word-errors";

const RATE = 16000;
// Decoding slower than a third of real time would not leave room for two live streams on two cores.
const BUDGET_CPU_PER_AUDIO_SECOND = 0.3;

interface Voice {
  readonly engine: "flite" | "espeak";
  readonly name: string;
}
type Pace = "normal" | "slow" | "fast";

const VOICES: readonly Voice[] = [
  { engine: "flite", name: "slt" },
  { engine: "flite", name: "rms" },
  { engine: "flite", name: "awb" },
  { engine: "flite", name: "kal16" },
  { engine: "espeak", name: "en-us" },
  { engine: "espeak", name: "en-us+f3" },
  { engine: "espeak", name: "en-gb-x-rp" },
  { engine: "espeak", name: "en-gb-scotland" },
  { engine: "espeak", name: "en-029+f2" },
];

interface Condition {
  readonly name: string;
  /** One voice for every sentence, or (none) the voices in turn. */
  readonly voice?: Voice;
  readonly pace?: Pace;
  readonly reverb?: readonly string[];
  readonly background?: { readonly sound: "pinknoise" | "brownnoise" | "music"; readonly snrDb: number };
  /** Gain of the whole recording, for a far or quiet speaker. */
  readonly gainDb?: number;
}

const CONDITIONS: readonly Condition[] = [
  ...VOICES.map((voice) => ({ name: `${voice.engine} ${voice.name}`, voice })),
  { name: "slower speech", pace: "slow" },
  { name: "faster speech", pace: "fast" },
  { name: "reverb, room", reverb: ["40", "50", "60"] },
  { name: "reverb, hall", reverb: ["85", "50", "100", "100", "30"] },
  { name: "pink noise 20 dB", background: { sound: "pinknoise", snrDb: 20 } },
  { name: "pink noise 10 dB", background: { sound: "pinknoise", snrDb: 10 } },
  { name: "pink noise 5 dB", background: { sound: "pinknoise", snrDb: 5 } },
  { name: "brown noise 10 dB", background: { sound: "brownnoise", snrDb: 10 } },
  { name: "brown noise 5 dB", background: { sound: "brownnoise", snrDb: 5 } },
  { name: "music 20 dB", background: { sound: "music", snrDb: 20 } },
  { name: "music 10 dB", background: { sound: "music", snrDb: 10 } },
  { name: "music 5 dB", background: { sound: "music", snrDb: 5 } },
  { name: "quiet speaker -30 dB", gainDb: -30 },
];

const RAW = ["-r", String(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw"];

function run(command: string, args: string[], input?: Int16Array | Buffer): Buffer {
  const result = spawnSync(command, args, {
    input: input && Buffer.from(input.buffer, input.byteOffset, input.byteLength),
    maxBuffer: 1 << 28,
  });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${result.stderr?.toString()}`);
  return result.stdout;
}

function samples(bytes: Buffer): Int16Array {
  const copy = new Int16Array(bytes.length >> 1);
  Buffer.from(copy.buffer).set(bytes.subarray(0, copy.length * 2));
  return copy;
}

const speechCache = new Map<string, Int16Array>();
// flite writes only to a named file.
const scratchDir = mkdtempSync(join(tmpdir(), "ardeno-accuracy-"));
const scratch = join(scratchDir, "speech.wav");
process.on("exit", () => rmSync(scratchDir, { recursive: true, force: true }));

/** 16 kHz speech of `text` by `voice`; the synthesizer's own rate setting makes it slower or faster. */
function speak(voice: Voice, text: string, pace: Pace): Int16Array {
  const key = `${voice.engine}/${voice.name}/${pace}/${text}`;
  const cached = speechCache.get(key);
  if (cached) return cached;
  const wav =
    voice.engine === "flite"
      ? run("flite", [
          "-voice",
          voice.name,
          "--setf",
          `duration_stretch=${{ normal: 1, slow: 1.3, fast: 0.75 }[pace]}`,
          "-t",
          text,
          "-o",
          scratch,
        ]) && readFileSync(scratch)
      : run("espeak-ng", ["-v", voice.name, "-s", String({ normal: 165, slow: 125, fast: 230 }[pace]), "--stdout", text]);
  const speech = samples(run("sox", ["-t", "wav", "-", ...RAW, "-"], wav));
  speechCache.set(key, speech);
  return speech;
}

function reverberate(speech: Int16Array, settings: readonly string[]): Int16Array {
  // The tail rings on after the words, as it does in a room.
  return samples(run("sox", [...RAW, "-", ...RAW, "-", "pad", "0", "0.5", "reverb", ...settings], speech));
}

/** A chord progression, plucked and held, repeated to `length` samples. */
function music(length: number): Int16Array {
  const chords = [
    ["C3", "E4", "G4"],
    ["A2", "C4", "E4"],
    ["F2", "A3", "C4"],
    ["G2", "B3", "D4"],
  ];
  const bars = chords.map((notes, i) =>
    samples(
      run("sox", [
        "-r",
        "48000",
        "-c",
        "3",
        "-n",
        ...RAW,
        "-",
        "synth",
        "0.8",
        ...notes.flatMap((n) => [i % 2 === 0 ? "pluck" : "sine", n]),
        "remix",
        "-",
        "rate",
        String(RATE),
      ]),
    ),
  );
  const loop = joined(...bars);
  const out = new Int16Array(length);
  for (let at = 0; at < length; at += loop.length) out.set(loop.subarray(0, Math.min(loop.length, length - at)), at);
  return out;
}

function noise(kind: "pinknoise" | "brownnoise", length: number): Int16Array {
  return samples(run("sox", ["-n", ...RAW, "-", "synth", String(length / RATE), kind]));
}

function power(x: Int16Array, ranges: readonly [number, number][]): number {
  let sum = 0;
  let n = 0;
  for (const [from, to] of ranges)
    for (let i = from; i < to; i++) {
      sum += x[i]! * x[i]!;
      n++;
    }
  return n === 0 ? 0 : sum / n;
}

/** The condition's recording of `sentences`: a pause, then each sentence followed by a pause. */
function recording(condition: Condition, sentences: readonly string[]): Int16Array {
  const parts: Int16Array[] = [silence(600)];
  const spoken: [number, number][] = [];
  let at = parts[0]!.length;
  sentences.forEach((text, i) => {
    const voice = condition.voice ?? VOICES[i % VOICES.length]!;
    let speech = speak(voice, text, condition.pace ?? "normal");
    if (condition.reverb) speech = reverberate(speech, condition.reverb);
    parts.push(speech, silence(900));
    spoken.push([at, at + speech.length]);
    at += speech.length + silence(900).length;
  });
  const audio = Float64Array.from(joined(...parts));
  if (condition.background) {
    const { sound, snrDb } = condition.background;
    const background = sound === "music" ? music(audio.length) : noise(sound, audio.length);
    // Scaled against the speech alone, not the pauses, so the ratio is the one a listener hears.
    const scale = Math.sqrt(power(joined(...parts), spoken) / (power(background, [[0, background.length]]) * 10 ** (snrDb / 10)));
    for (let i = 0; i < audio.length; i++) audio[i]! += background[i]! * scale;
  }
  const gain = 10 ** ((condition.gainDb ?? 0) / 20);
  return Int16Array.from(audio, (v) => Math.max(-32768, Math.min(32767, Math.round(v * gain))));
}

// The engine refuses a stream more than 30 s of audio ahead of its decoding; on a busy machine
// a whole recording sent at once would be. While waiting, keepalives hold the stream open as the
// program's do.
const AHEAD_SECONDS = 15;

/** Sends `audio` faster than real time but never too far ahead of the engine's decoding. */
async function playPaced(stream: Stream, audio: Int16Array): Promise<void> {
  const decodedMs = () => Math.max(0, ...responses(stream.frames).map((r) => r.totalAudioProcMs ?? 0));
  for (let at = 0; at < audio.length; at += RATE) {
    const caughtUp = () => (at / RATE - AHEAD_SECONDS) * 1000 <= decodedMs();
    while (!caughtUp()) {
      await stream.until(caughtUp, 5_000).catch((error: Error) => {
        if (stream.closed) throw error;
      });
      if (!caughtUp()) stream.send(KEEPALIVE_FRAME);
    }
    await stream.play(audio.subarray(at, Math.min(audio.length, at + RATE)));
  }
}

function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]!.split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

interface Score {
  errors: number;
  said: number;
  heard: string;
}

/** Every condition's recordings through one engine; each its own stream, one after another. */
async function score(
  label: string,
  env: Record<string, string | undefined>,
  recordings: Map<string, Int16Array>,
): Promise<{ label: string; scores: Map<string, Score>; cpuPerAudioSecond: number }> {
  const saved = { ...process.env };
  Object.assign(process.env, env);
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete process.env[name];
  // The engine takes the environment as it spawns, before the first await.
  const starting = startEngine();
  process.env = saved;
  const engine = await starting;
  const pid = engine.child.pid!;
  const scores = new Map<string, Score>();
  let audioSamples = 0;
  try {
    const cpuBefore = cpuSeconds(pid);
    for (const [key, audio] of recordings) {
      const stream = new Stream(engine, await mint(engine));
      await stream.open();
      // Recognition only: the start message the program sends, less the translation.
      const message = JSON.parse(startMessage(recipe("es"), null)) as Record<string, unknown>;
      delete message.translation;
      message.language_hints = ["en"];
      stream.send({ kind: "text", text: JSON.stringify(message) });
      await playPaced(stream, audio);
      stream.send(END_OF_AUDIO_FRAME);
      await stream
        .until((frames) => transcript(frames).finished, 3_600_000)
        .catch((error: Error) => {
          throw new Error(
            `${key}: ${error.message} ${JSON.stringify(serverErrors(stream.frames))} ${JSON.stringify(stream.closed)}; engine ${engine.child.signalCode ?? engine.child.exitCode ?? "running"} ${engine.stderr().slice(-500)}`,
          );
        });
      const heard = transcript(stream.frames).original;
      const said = sentencesOf(key.split("\t")[0] as AccuracySplit).flatMap((s) => words(s));
      const errors = editDistance(said, words(heard));
      scores.set(key, { errors, said: said.length, heard });
      process.stderr.write(`${label}\t${key}\t${((100 * errors) / said.length).toFixed(1)} %\n`);
      stream.close();
      audioSamples += audio.length;
    }
    return { label, scores, cpuPerAudioSecond: (cpuSeconds(pid) - cpuBefore) / (audioSamples / RATE) };
  } finally {
    await engine.stop();
  }
}

const args = process.argv.slice(2);
const option = (name: string) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const sets: AccuracySplit[] =
  option("set") === "tuning" ? ["tuning"] : option("set") === "held-out" ? ["held-out"] : ["tuning", "held-out"];
const pattern = new RegExp(option("conditions") ?? "", "u");
const show = args.includes("--show");
// The first N sentences of each set, for a quicker look.
const perSet = Number(option("sentences") ?? Infinity);
const sentencesOf = (split: AccuracySplit) => ACCURACY_SENTENCES[split].slice(0, perSet);
const conditions = CONDITIONS.filter((c) => pattern.test(c.name));

// Recordings are kept between runs (the same noise each time, so runs compare settings alone).
const cacheDir = join(tmpdir(), "ardeno-accuracy-recordings");
mkdirSync(cacheDir, { recursive: true });
function cachedRecording(condition: Condition, sentences: readonly string[]): Int16Array {
  const file = join(
    cacheDir,
    createHash("sha256")
      .update(JSON.stringify([condition, sentences, VOICES]))
      .digest("hex") + ".raw",
  );
  if (existsSync(file)) return samples(readFileSync(file));
  const audio = recording(condition, sentences);
  writeFileSync(file, audio);
  return audio;
}

const recordings = new Map<string, Int16Array>();
let audioSeconds = 0;
for (const split of sets)
  for (const condition of conditions) {
    const audio = cachedRecording(condition, sentencesOf(split));
    recordings.set(`${split}\t${condition.name}`, audio);
    audioSeconds += audio.length / RATE;
  }
console.log(`${conditions.length} conditions × ${sets.join(" + ")} sentences, ${audioSeconds.toFixed(0)} s of audio`);

// Each engine in its own process, all at once: a setting to try is a column of its own.
const tries = (option("try") ?? "").split(";").filter((t) => t.trim() !== "");
const engines = [
  // The engine before its accuracy work: input as it comes, the decoder's own HMM bound.
  ...(args.includes("--before")
    ? [{ label: "before", env: { ARDENO_SPEECH_DECODER: "-maxhmmpf 30000", ARDENO_SPEECH_LEVEL: "off" } }]
    : []),
  ...(args.includes("--no-built")
    ? []
    : [{ label: "as built", env: { ARDENO_SPEECH_DECODER: undefined, ARDENO_SPEECH_LEVEL: undefined } }]),
  ...tries.map((t) => ({ label: t.trim(), env: { ARDENO_SPEECH_DECODER: t, ARDENO_SPEECH_LEVEL: undefined } })),
];
const results = await Promise.all(engines.map(({ label, env }) => score(label, env, recordings)));

const width = results.map((r) => Math.max(10, r.label.length + 2));
const percent = (errors: number, said: number) => `${((100 * errors) / said).toFixed(1).padStart(5)} %`;
for (const split of sets) {
  console.log(`\nword error rate, ${split} sentences (${sentencesOf(split).length})`);
  console.log(`${"condition".padEnd(24)}${results.map((r, i) => r.label.padStart(width[i]!)).join("")}`);
  const totals = results.map(() => ({ errors: 0, said: 0 }));
  for (const condition of conditions) {
    const key = `${split}\t${condition.name}`;
    const cells = results.map((r, i) => {
      const s = r.scores.get(key)!;
      totals[i]!.errors += s.errors;
      totals[i]!.said += s.said;
      return percent(s.errors, s.said).padStart(width[i]!);
    });
    console.log(`${condition.name.padEnd(24)}${cells.join("")}`);
    if (show) for (const r of results) console.log(`  ${r.label}: ${r.scores.get(key)!.heard}`);
  }
  console.log(`${"all conditions".padEnd(24)}${totals.map((t, i) => percent(t.errors, t.said).padStart(width[i]!)).join("")}`);
}
console.log("\ndecode speed, CPU s per audio s");
for (const r of results)
  console.log(
    `  ${r.label.padEnd(Math.max(...width))}${r.cpuPerAudioSecond.toFixed(3)} (${(r.cpuPerAudioSecond / BUDGET_CPU_PER_AUDIO_SECOND).toFixed(2)} of budget)`,
  );
