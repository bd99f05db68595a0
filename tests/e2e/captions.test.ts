// A person's session with the real program: PulseAudio devices, the devservice as the speech
// and key services, flite speech played into the speakers or spoken into the microphone.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { sleep, waitFor } from "./harness/process";
import { speak, toRawMicrophonePcm } from "./harness/pulse";
import { feedMicrophone } from "./harness/read-aloud";
import { chooseAndStart } from "./harness/session";
import type { WebDriverSession } from "./harness/webdriver";
import { artifacts, demoUtterances, useWorld } from "./harness/world";

const first = demoUtterances[0]!;
const second = demoUtterances[1]!;

const world = useWorld({ name: "captions" });
let speech: { wav: string; raw: string };

beforeAll(async () => {
  const wav = await speak(
    "Good morning everyone, and welcome to the demo. Today we will look at live subtitles.",
    join(world.scratch, "speech.wav"),
  );
  speech = { wav, raw: await toRawMicrophonePcm(wav, join(world.scratch, "speech.raw")) };
});

interface SeenRow {
  original: string;
  translation: string;
}

const readRows = `return Array.from(document.querySelectorAll('.rows .row:not(.draft)')).map((row) => ({
  original: row.querySelector('.original')?.textContent ?? '',
  translation: row.querySelector('.translation')?.textContent ?? '',
}))`;

async function rowsWith(driver: WebDriverSession, text: string): Promise<SeenRow[]> {
  return waitFor(
    `a caption "${text}"`,
    async () => {
      const rows = await driver.execute<SeenRow[]>(readRows);
      return rows.some((row) => row.original.includes(text)) ? rows : undefined;
    },
    60000,
    200,
  );
}

describe("live captions", () => {
  it("captions computer audio with its translation, and Stop returns to idle", async () => {
    const driver = await world.openProgram();
    await chooseAndStart(driver, "computer", "es");
    await world.pulse.play(speech.wav);
    const rows = await rowsWith(driver, first.text);
    expect(rows.find((row) => row.original.includes(first.text))?.translation).toContain(first.translations.es);
    writeFileSync(join(artifacts, "computer-audio-live.png"), await driver.screenshot());

    await driver.click(".start-button");
    const idle = "return !document.querySelector('.status-chip') && !document.querySelector('.start-button.running')";
    await waitFor("idle", async () => ((await driver.execute<boolean>(idle)) ? true : undefined), 30000);
    expect((await driver.execute<SeenRow[]>(readRows)).some((row) => row.original.includes(first.text))).toBe(true);
    const streams = (await world.control("GET", "/control/stt/streams")) as {
      startMessage: { translation?: { target_language?: string } } | null;
    }[];
    expect(streams.at(-1)?.startMessage?.translation?.target_language).toBe("es");
  });

  it("captions the room through the microphone", async () => {
    const driver = await world.openProgram();
    await chooseAndStart(driver, "room", "de");
    await feedMicrophone(world.pulse, speech.raw);
    const rows = await rowsWith(driver, first.text);
    expect(rows.find((row) => row.original.includes(first.text))?.translation).toContain(first.translations.de);
  });

  it("captions both the room and the computer at once, each row tagged with its lane", async () => {
    const driver = await world.openProgram();
    await chooseAndStart(driver, "both", "zh-Hans");
    await Promise.all([feedMicrophone(world.pulse, speech.raw), world.pulse.play(speech.wav)]);
    const lanes = await waitFor(
      "rows from both lanes",
      async () => {
        const seen = await driver.execute<string[]>(
          "return Array.from(document.querySelectorAll('.rows .row:not(.draft)')).map((row) => row.className)",
        );
        return seen.some((c) => c.includes("lane-microphone")) && seen.some((c) => c.includes("lane-system")) ? seen : undefined;
      },
      60000,
      200,
    );
    expect(lanes.length).toBeGreaterThanOrEqual(2);
    const tags = await driver.execute<string[]>(
      "return Array.from(document.querySelectorAll('.rows .row .lane-tag')).map((t) => t.textContent ?? '')",
    );
    expect(tags.some((t) => t.includes("Room"))).toBe(true);
    expect(tags.some((t) => t.includes("Computer"))).toBe(true);
    const rows = await driver.execute<SeenRow[]>(readRows);
    expect(rows.every((row) => row.translation.length > 0)).toBe(true);
    writeFileSync(join(artifacts, "both-live.png"), await driver.screenshot());
  });

  it("a reloaded page leaves no capture of the old page running, and the new page captions normally", async () => {
    const recordings = async () =>
      (await world.pulse.pactl("list", "short", "source-outputs")).split("\n").filter((line) => line.trim()).length;
    const driver = await world.openProgram();
    await chooseAndStart(driver, "both", "es");
    await waitFor("both captures recording", async () => ((await recordings()) === 2 ? true : undefined));
    await driver.reload();
    await waitFor("the start button", async () =>
      (await driver.execute<boolean>("return !!document.querySelector('.start-button:not(.running)')")) ? true : undefined,
    );
    await waitFor("the old page's captures ended", async () => ((await recordings()) === 0 ? true : undefined), 10000);

    await chooseAndStart(driver, "computer", "es");
    await waitFor("one capture recording", async () => ((await recordings()) === 1 ? true : undefined));
    await world.pulse.play(speech.wav);
    const rows = await rowsWith(driver, first.text);
    expect(rows.find((row) => row.original.includes(first.text))?.translation).toContain(first.translations.es);
    expect(await recordings()).toBe(1);
  });

  it("reconnects by itself after the service drops the connection", async () => {
    const driver = await world.openProgram();
    await world.control("POST", "/control/stt/faults", { kind: "drop", afterSpeechMs: 1500 });
    await chooseAndStart(driver, "computer", "fr");
    const notices: string[] = [];
    const watch = (async () => {
      for (let i = 0; i < 600 && !notices.some((n) => n.includes("Subtitles reconnected automatically")); i++) {
        notices.push(
          ...(await driver.execute<string[]>(
            "return [document.querySelector('.status-chip')?.textContent ?? '', ...Array.from(document.querySelectorAll('.notice')).map((n) => n.textContent ?? '')]",
          )),
        );
        await sleep(100);
      }
    })();
    await world.pulse.play(speech.wav);
    await world.pulse.play(speech.wav);
    await watch;
    expect(notices.some((n) => n.includes("Reconnecting…"))).toBe(true);
    expect(notices.some((n) => n.includes("Subtitles reconnected automatically"))).toBe(true);
    await rowsWith(driver, second.text);
  });
});
