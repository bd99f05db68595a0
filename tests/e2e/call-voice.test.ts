// "Speak my translation into the call": in a conversation the microphone lane's translation is
// read into the virtual microphone "Ardeno voice", which a call app records, and not to my
// speakers; the device goes with the mode, and what a killed program left goes at its next start.
// "Also send my own voice" mixes the microphone into it too, quieter, and goes the same ways.
import { createWriteStream, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { AUDIBLE_LEVEL } from "../../devservice/tts";
import { sleep, waitFor } from "./harness/process";
import { speak, toRawMicrophonePcm, type Pulse } from "./harness/pulse";
import { feedMicrophone, synthesisOf } from "./harness/read-aloud";
import { audibleSpan, recordSpeakers } from "./harness/sound";
import { invokeScript, type WebDriverSession } from "./harness/webdriver";
import { artifacts, useWorld, type Utterance } from "./harness/world";
import { repoRoot, type ProgramEnv } from "./harness/program";
import { pickLanguage, startListening } from "./harness/session";

const world = useWorld({ name: "call-voice", devservice: { scenario: "conversation" } });

const [guest] = (JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/conversation.json"), "utf8")) as { utterances: Utterance[] })
  .utterances;

let mine: string;

beforeAll(async () => {
  const wav = await speak("Hello, I have a reservation for two nights.", join(world.scratch, "mine.wav"));
  mine = await toRawMicrophonePcm(wav, join(world.scratch, "mine.raw"));
});

/** The modules of ours the sound server has loaded, by their owner's process id. */
async function ourModules(): Promise<string[]> {
  const listing = await world.pulse.pactl("list", "short", "modules");
  return listing.split("\n").filter((line) => line.includes("ardeno_voice"));
}

/** The loopbacks that mix a microphone into the device. */
const loopbacks = (modules: string[]) => modules.filter((line) => line.includes("module-loopback"));

/**
 * Feeds the pipe microphone in real time, as a real one talks: the pipe source hands on at once
 * whatever is written, and a loopback keeps only its latency's worth of a burst.
 */
async function talkIntoMicrophone(pulse: Pulse, raw: string): Promise<void> {
  const chunk = 3200; // 100 ms at 16 kHz
  const silence = Buffer.alloc(16000 * 2);
  const sound = Buffer.concat([silence, readFileSync(raw), silence]);
  const stream = createWriteStream(pulse.microphoneFifo);
  for (let at = 0; at < sound.length; at += chunk) {
    stream.write(sound.subarray(at, at + chunk));
    await sleep(100);
  }
  await new Promise<void>((resolve) => stream.end(() => resolve()));
}

/** The energy of a recording: the square root of its summed squares. */
function energy(samples: Float32Array): number {
  let sum = 0;
  for (const sample of samples) sum += sample * sample;
  return Math.sqrt(sum);
}

const owners = (modules: string[]) => [...new Set(modules.map((line) => /ardeno\.voice\.owner=(\d+)/.exec(line)?.[1]))];

async function settingsNote(driver: WebDriverSession, text: string): Promise<void> {
  await waitFor(`the note "${text}"`, async () =>
    (
      await driver.execute<string[]>(
        "return Array.from(document.querySelectorAll('.conversation-section .settings-note')).map((n) => n.textContent)",
      )
    ).some((note) => note?.includes(text))
      ? true
      : undefined,
  );
}

/** The program's own process (not its web or engine processes) under this HOME. */
function programProcess(home: string): number | undefined {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "latin1").trim() !== "ardeno") continue;
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(`HOME=${home}\0`)) return Number(entry);
    } catch {
      // gone already
    }
  }
  return undefined;
}

/** A new copy with a home of its own, in the settings, with "Ardeno voice" made. */
async function openWithCallVoice(): Promise<{ made: ProgramEnv; driver: WebDriverSession }> {
  const made = world.programEnv();
  const driver = await world.openProgram(made);
  await driver.click(".settings-button");
  await driver.click(".conversation-switch");
  await driver.click(".speak-into-call-switch");
  await settingsNote(driver, "“Ardeno voice” is ready.");
  return { made, driver };
}

describe("speaking my translation into the call", () => {
  it("reads my translation into Ardeno voice only, and leaves no device behind when the mode ends, the program ends or it is killed", async () => {
    const { made, driver } = await openWithCallVoice();
    await driver.execute("document.querySelector('.conversation-section').scrollIntoView()");
    writeFileSync(join(artifacts, "call-voice-settings.png"), await driver.screenshot());
    expect(await world.pulse.pactl("list", "short", "sources")).toContain("ardeno_voice\t");
    const pid = programProcess(made.home);
    expect(owners(await ourModules())).toEqual([String(pid)]);

    await driver.click(".sheet-close");
    await pickLanguage(driver, 0, "en");
    await pickLanguage(driver, 1, "es");
    await startListening(driver);
    const call = await recordSpeakers(world.pulse.env, join(world.scratch, "call.raw"), "ardeno_voice");
    const speakers = await recordSpeakers(world.pulse.env, join(world.scratch, "speakers.raw"));
    await feedMicrophone(world.pulse, mine);
    const synthesis = await synthesisOf(world.service, guest!.translations.es!);
    await sleep((1000 * synthesis.samples) / synthesis.sampleRate + 1500);
    const [inCall, onSpeakers] = [await call.stop(), await speakers.stop()];
    expect(audibleSpan(inCall, AUDIBLE_LEVEL), "nothing reached Ardeno voice").not.toBeNull();
    expect(audibleSpan(onSpeakers, AUDIBLE_LEVEL), "my translation reached my own speakers").toBeNull();

    // The mode ends: the device goes.
    await driver.click(".start-button.running");
    await driver.click(".settings-button");
    await driver.click(".conversation-switch");
    await waitFor("the device removed", async () => ((await ourModules()).length === 0 ? true : undefined), 10000);

    // On again, then killed: the next start removes what the killed copy left.
    await driver.click(".conversation-switch");
    await waitFor("the device made again", async () => ((await ourModules()).length === 2 ? true : undefined), 10000);
    process.kill(pid!, "SIGKILL");
    await waitFor("the program gone", () => (programProcess(made.home) === undefined ? true : undefined));
    expect(owners(await ourModules())).toEqual([String(pid)]);

    const again = await world.openProgram(made);
    const next = programProcess(made.home);
    await waitFor(
      "the killed copy's device removed",
      async () => {
        const left = owners(await ourModules());
        return left.length === 1 && left[0] === String(next) ? true : undefined;
      },
      10000,
    );
    // The saved mode made a device of the new copy's own, which goes when the mode ends.
    await again.click(".settings-button");
    await again.click(".conversation-switch");
    await waitFor("no device left", async () => ((await ourModules()).length === 0 ? true : undefined), 10000);

    // On once more, and the main window closed: the device goes with the program.
    await again.click(".conversation-switch");
    await waitFor("the device made once more", async () => ((await ourModules()).length === 2 ? true : undefined), 10000);
    await again.executeAsync(invokeScript("shell_window", { label: "main", op: "close" })).catch(() => undefined);
    await waitFor("the program ended", () => (programProcess(made.home) === undefined ? true : undefined), 15000);
    expect(await ourModules()).toEqual([]);

    // Asked to end by a signal (logout, kill): it ends as on a closed window, device and all.
    await world.openProgram(made);
    await waitFor("the saved mode's device", async () => ((await ourModules()).length === 2 ? true : undefined), 10000);
    process.kill(programProcess(made.home)!, "SIGTERM");
    await waitFor("the program ended", () => (programProcess(made.home) === undefined ? true : undefined), 15000);
    expect(await ourModules()).toEqual([]);
  });

  it("mixes my own voice into Ardeno voice at a quarter of its level, and takes it out when asked, with the mode, at a signal and after a kill", async () => {
    const { made, driver } = await openWithCallVoice();
    await driver.click(".own-voice-switch");
    const pid = String(programProcess(made.home));
    await waitFor("my own voice mixed in", async () => (owners(loopbacks(await ourModules())).join() === pid ? true : undefined), 10000);
    // The microphone the lane records (the default one here), never the device itself.
    expect(loopbacks(await ourModules())[0]).toMatch(/\bsource=microphone\b.*\bsink=ardeno_voice_output\b/);

    // What I say reaches the call under the translation's level: both recorded at once.
    const call = await recordSpeakers(world.pulse.env, join(world.scratch, "own-call.raw"), "ardeno_voice");
    const spoken = await recordSpeakers(world.pulse.env, join(world.scratch, "own-mic.raw"), "microphone");
    await talkIntoMicrophone(world.pulse, mine);
    await sleep(500);
    const [inCall, atSource] = [await call.stop(), await spoken.stop()];
    expect(audibleSpan(atSource, AUDIBLE_LEVEL), "nothing was fed to the microphone").not.toBeNull();
    expect(audibleSpan(inCall, AUDIBLE_LEVEL / 4), "my voice did not reach Ardeno voice").not.toBeNull();
    const ratio = energy(inCall) / energy(atSource);
    // -12 dB is a quarter; the resampling from the microphone's 16 kHz changes little.
    expect(ratio, `Ardeno voice had ${ratio.toFixed(3)} of my voice's level`).toBeGreaterThan(0.18);
    expect(ratio, `Ardeno voice had ${ratio.toFixed(3)} of my voice's level`).toBeLessThan(0.35);

    // Turned off: my voice goes, the device stays.
    await driver.click(".own-voice-switch");
    await waitFor("my own voice taken out", async () => (loopbacks(await ourModules()).length === 0 ? true : undefined), 10000);
    expect(owners(await ourModules())).toEqual([pid]);
    expect((await ourModules()).length).toBe(2);

    // On again, and the program killed: its next start takes the killed copy's loopback out and
    // mixes my voice in afresh, as saved.
    await driver.click(".own-voice-switch");
    await waitFor("my own voice mixed in again", async () => (loopbacks(await ourModules()).length === 1 ? true : undefined), 10000);
    process.kill(Number(pid), "SIGKILL");
    await waitFor("the program gone", () => (programProcess(made.home) === undefined ? true : undefined));
    expect(owners(loopbacks(await ourModules()))).toEqual([pid]);
    const again = await world.openProgram(made);
    const next = String(programProcess(made.home));
    await waitFor(
      "the killed copy's modules replaced by the new copy's",
      async () => {
        const modules = await ourModules();
        return modules.length === 3 && owners(modules).join() === next ? true : undefined;
      },
      15000,
    );

    // The mode ends: my voice goes with the device; back on, both come back as saved.
    await again.click(".settings-button");
    await again.click(".conversation-switch");
    await waitFor("nothing of ours left", async () => ((await ourModules()).length === 0 ? true : undefined), 10000);
    await again.click(".conversation-switch");
    await waitFor("my voice and the device back", async () => ((await ourModules()).length === 3 ? true : undefined), 10000);
    expect(loopbacks(await ourModules())).toHaveLength(1);

    // Asked to end by a signal: my voice and the device go with the program.
    process.kill(Number(next), "SIGTERM");
    await waitFor("the program ended", () => (programProcess(made.home) === undefined ? true : undefined), 15000);
    expect(await ourModules()).toEqual([]);
  });
});
