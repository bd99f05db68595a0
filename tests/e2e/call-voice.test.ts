// "Speak my translation into the call": in a conversation the microphone lane's translation is
// read into the virtual microphone "Ardeno voice", which a call app records, and not to my
// speakers; the device goes with the mode, and what a killed program left goes at its next start.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { AUDIBLE_LEVEL } from "../../devservice/tts";
import { sleep, waitFor } from "./harness/process";
import { speak, toRawMicrophonePcm } from "./harness/pulse";
import { feedMicrophone, synthesisOf } from "./harness/read-aloud";
import { audibleSpan, recordSpeakers } from "./harness/sound";
import { invokeScript, type WebDriverSession } from "./harness/webdriver";
import { artifacts, useWorld, type Utterance } from "./harness/world";
import { repoRoot } from "./harness/program";
import { pickLanguage } from "./harness/session";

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

describe("speaking my translation into the call", () => {
  it("reads my translation into Ardeno voice only, and leaves no device behind when the mode ends, the program ends or it is killed", async () => {
    const made = world.programEnv();
    const driver = await world.openProgram(made);
    await driver.click(".settings-button");
    await driver.click(".conversation-switch");
    await driver.click(".speak-into-call-switch");
    await settingsNote(driver, "“Ardeno voice” is ready.");
    await driver.execute("document.querySelector('.conversation-section').scrollIntoView()");
    writeFileSync(join(artifacts, "call-voice-settings.png"), await driver.screenshot());
    expect(await world.pulse.pactl("list", "short", "sources")).toContain("ardeno_voice\t");
    const pid = programProcess(made.home);
    expect(owners(await ourModules())).toEqual([String(pid)]);

    await driver.click(".sheet-close");
    await pickLanguage(driver, 0, "en");
    await pickLanguage(driver, 1, "es");
    await driver.click(".start-button");
    await waitFor("listening", async () =>
      (await driver.execute<boolean>("return !!document.querySelector('.status-chip.live')")) ? true : undefined,
    );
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
});
