// A call translated both ways: my speech into the microphone, the other person's from the
// speakers, each lane with the devservice translating into its own language.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "./harness/process";
import { speak, toRawMicrophonePcm } from "./harness/pulse";
import { feedMicrophone } from "./harness/read-aloud";
import type { WebDriverSession } from "./harness/webdriver";
import { artifacts, useWorld, type Utterance } from "./harness/world";
import { repoRoot } from "./harness/program";
import { pickLanguage, startListening } from "./harness/session";

const world = useWorld({ name: "conversation", devservice: { scenario: "conversation" } });

// The scenario alternates: an English guest, then a Spanish receptionist.
const [guest, receptionist] = (
  JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/conversation.json"), "utf8")) as { utterances: Utterance[] }
).utterances;

let mine: string;
let theirs: string;

beforeAll(async () => {
  const wav = await speak("Hello, I have a reservation for two nights.", join(world.scratch, "mine.wav"));
  mine = await toRawMicrophonePcm(wav, join(world.scratch, "mine.raw"));
  theirs = await speak("Good afternoon. Whose name is the reservation under?", join(world.scratch, "theirs.wav"));
});

interface SeenRow {
  lane: string;
  tag: string;
  translation: string;
}

const readRows = `return Array.from(document.querySelectorAll('.rows .row:not(.draft)')).map((row) => ({
  lane: row.className.includes('lane-microphone') ? 'microphone' : 'system',
  tag: row.querySelector('.lane-tag > span')?.textContent ?? '',
  translation: row.querySelector('.translation')?.textContent ?? '',
}))`;

/** The lane's finished rows once their translations, in order, hold `text` (a row is a sentence). */
async function rowsSaying(driver: WebDriverSession, lane: string, text: string): Promise<SeenRow[]> {
  return waitFor(
    `${lane} rows saying "${text}"`,
    async () => {
      const rows = (await driver.execute<SeenRow[]>(readRows)).filter((row) => row.lane === lane);
      return rows
        .map((row) => row.translation)
        .join(" ")
        .includes(text)
        ? rows
        : undefined;
    },
    60000,
    200,
  );
}

describe("conversation mode", () => {
  it("translates my speech into their language and theirs into mine, each row tagged with its side", async () => {
    const driver = await world.openProgram();
    await driver.click(".settings-button");
    await driver.click(".conversation-switch");
    await driver.click(".sheet-close");
    await pickLanguage(driver, 0, "en");
    await pickLanguage(driver, 1, "es");
    await startListening(driver);

    await feedMicrophone(world.pulse, mine);
    const myRows = await rowsSaying(driver, "microphone", guest!.translations.es!);
    await world.pulse.play(theirs);
    const theirRows = await rowsSaying(driver, "system", receptionist!.translations.en!);
    expect(myRows.map((row) => row.tag)).toEqual(myRows.map(() => "Me \u2192 ES"));
    expect(theirRows.map((row) => row.tag)).toEqual(theirRows.map(() => "Them \u2192 EN"));
    writeFileSync(join(artifacts, "conversation.png"), await driver.screenshot());

    const streams = (await world.control("GET", "/control/stt/streams")) as {
      startMessage: { translation?: { target_language?: string }; language_hints?: string[] } | null;
    }[];
    // The two lanes open their streams at once, in either order.
    const recipes = streams.map((s) => [s.startMessage?.translation?.target_language, s.startMessage?.language_hints]);
    expect(recipes.sort()).toEqual([
      ["en", ["en", "es"]],
      ["es", ["es", "en"]],
    ]);
  });
});
