// Captions of one chosen app: two apps play different sentences at the same time into the same
// speakers; the program, told to listen to one of them, captions only that one's sentences, and
// goes on captioning it when the app starts a new stream. Runs on the local engine, whose real
// recognition would turn a mix of the two voices into neither.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { run, waitFor } from "./harness/process";
import { finishedRowsOnceHeard, pickLanguage, startListening, wordsHeard } from "./harness/session";
import type { WebDriverSession } from "./harness/webdriver";
import { artifacts, useWorld } from "./harness/world";

const lecture = ["the weather in paris is sunny", "this book is very interesting"];
const lectureAgain = ["i would like a cup of coffee"];
// Words none of the lecture's sentences hold.
const music = ["my brother plays the guitar at night", "the train leaves the station at nine"];
const musicOnly = ["brother", "guitar", "night", "train", "leaves", "station", "nine"];

const world = useWorld({ name: "app-capture", devservice: false });
const wavs: Record<string, string> = {};

async function sayAll(name: string, sentences: readonly string[], voice: string): Promise<void> {
  const parts: string[] = [];
  for (const [i, text] of sentences.entries()) {
    const file = join(world.scratch, `${name}-${i}.wav`);
    const made = await run("flite", ["-voice", voice, "-t", text, "-o", file]);
    if (made.code !== 0) throw new Error(`flite: ${made.output}`);
    parts.push(file);
  }
  const pause = join(world.scratch, "pause.wav");
  await run("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", "1.2"]);
  wavs[name] = join(world.scratch, `${name}.wav`);
  const joined = await run("sox", [pause, ...parts.flatMap((p) => [p, pause]), wavs[name]!]);
  if (joined.code !== 0) throw new Error(`sox: ${joined.output}`);
}

beforeAll(async () => {
  await sayAll("lecture", lecture, "slt");
  await sayAll("lectureAgain", lectureAgain, "slt");
  await sayAll("music", music, "rms");
  wavs.quiet = join(world.scratch, "quiet.wav");
  await run("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", wavs.quiet, "trim", "0", "8"]);
});

/** Plays a file into the speakers as the app of that name; resolves once it has been played. */
async function playAs(app: string, wav: string): Promise<void> {
  const played = await run("paplay", ["--device=speakers", `--property=application.name=${app}`, wav], { env: world.pulse.env });
  if (played.code !== 0) throw new Error(`paplay: ${played.output}`);
}

const appEntries = (driver: WebDriverSession) =>
  driver.execute<{ text: string; checked: boolean; icon: boolean }[]>(
    `return Array.from(document.querySelectorAll('.app-picker [role="radio"]')).map((radio) => ({
       text: radio.textContent ?? '',
       checked: radio.getAttribute('aria-checked') === 'true',
       icon: !!radio.querySelector('img, svg') }))`,
  );

const notices = (driver: WebDriverSession) =>
  driver.execute<string[]>("return Array.from(document.querySelectorAll('.notice')).map((n) => n.textContent ?? '')");

describe("captions of one app", () => {
  it("lists the apps that play sound, captions only the chosen one while another plays, and follows it to its next stream", async () => {
    const driver = await world.openProgram(world.outOfTheBoxEnv());
    await driver.click('.source-picker [data-value="computer"]');
    await pickLanguage(driver, 1, "es");

    // Both apps play (quietly) while the picker is looked at.
    const listed = Promise.all([playAs("Lecture", wavs.quiet!), playAs("Music", wavs.quiet!)]);
    const entries = await waitFor(
      "both apps in the picker",
      async () => {
        const seen = await appEntries(driver);
        return seen.some((e) => e.text === "Lecture") && seen.some((e) => e.text === "Music") ? seen : undefined;
      },
      15000,
      200,
    );
    expect(entries[0]).toMatchObject({ text: "All computer audio", checked: true });
    writeFileSync(join(artifacts, "app-picker.png"), await driver.screenshot());
    const index = entries.findIndex((e) => e.text === "Lecture");
    await driver.click(`.app-picker [role="radio"]:nth-child(${index + 1})`);
    await listed;

    // The app has stopped playing: it stays chosen, marked as not playing.
    const chosen = await waitFor(
      "the chosen app kept while it plays nothing",
      async () => (await appEntries(driver)).find((e) => e.checked && e.text.startsWith("Lecture")),
      15000,
      200,
    );
    expect(chosen.text).toBe("Lecture (not playing now)");

    await startListening(driver);
    await waitFor(
      "the notice that the app plays nothing",
      async () => ((await notices(driver)).some((n) => n.includes("Lecture isn’t playing sound right now")) ? true : undefined),
      15000,
      200,
    );

    await Promise.all([playAs("Lecture", wavs.lecture!), playAs("Music", wavs.music!)]);
    // A new stream of the same app, as the next video would start one.
    await playAs("Lecture", wavs.lectureAgain!);
    const rows = await finishedRowsOnceHeard(driver, "coffee");
    writeFileSync(join(artifacts, "app-capture-live.png"), await driver.screenshot());
    const original = rows
      .map((r) => r.original)
      .join(" ")
      .toLowerCase();
    expect(wordsHeard([...lecture, ...lectureAgain], original), original).toBeGreaterThanOrEqual(0.7);
    const heard = new Set(original.match(/[a-z']+/g) ?? []);
    expect(
      musicOnly.filter((word) => heard.has(word)),
      original,
    ).toEqual([]);
    expect(await driver.execute<boolean>("return !!document.querySelector('.status-chip.live')")).toBe(true);
  });
});
