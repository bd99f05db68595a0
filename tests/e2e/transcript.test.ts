// Saving a session's transcript with the real program: a short captioned session, "Save
// transcript…", the file name typed into the desktop's save dialog as a person would, and the
// subtitle file on disk read back by a parser this project did not write.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseText } from "media-captions";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { programEnv, repoRoot } from "./harness/program";
import { run, tempDir, waitFor } from "./harness/process";
import { speak, startPulse, type Pulse } from "./harness/pulse";
import { devserviceAddresses, waitForStartButton } from "./harness/session";
import { WebDriverSession } from "./harness/webdriver";
import { screenshot, startXvfb, type Display } from "./harness/x11";

const artifacts = join(repoRoot, "test-artifacts/e2e");
const scenario = JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/demo-en.json"), "utf8")) as {
  utterances: { text: string; translations: Record<string, string> }[];
};
const first = scenario.utterances[0]!;

let display: Display;
let pulse: Pulse;
let service: Devservice;
let wav: string;
const scratch = tempDir("ardeno-transcript-");
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  [display, pulse, service] = await Promise.all([startXvfb(), startPulse(), startTestDevservice({ scenario: "demo-en" })]);
  wav = await speak(
    "Good morning everyone, and welcome to the demo. Today we will look at live subtitles.",
    join(scratch.path, "speech.wav"),
  );
});
afterAll(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  await Promise.all([display?.stop(), pulse?.stop(), service?.close()]);
  scratch.remove();
});

async function openProgram(): Promise<WebDriverSession> {
  const made = programEnv(display.name, {
    ...pulse.sound,
    ...devserviceAddresses(service.url),
  });
  cleanups.push(made.remove);
  const driver = await WebDriverSession.open(made.env);
  cleanups.push(() => driver.close());
  await waitForStartButton(driver);
  return driver;
}

const xdotool = (...args: string[]) => run("xdotool", args, { env: { ...process.env, DISPLAY: display.name } });

describe("saving the transcript", () => {
  it("writes the captions with their translations as subtitles where the user said", async () => {
    const driver = await openProgram();
    expect(await driver.execute<boolean>("return document.querySelector('.save-transcript').disabled")).toBe(true);

    await driver.click('.source-picker [data-value="computer"]');
    await driver.execute(
      `const select = document.querySelectorAll('.language-picker select')[1];
       select.value = 'es';
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await driver.click(".start-button");
    await waitFor(
      "listening",
      async () => ((await driver.execute<boolean>("return !!document.querySelector('.status-chip.live')")) ? true : undefined),
      30000,
    );
    const playedFrom = Date.now();
    await pulse.play(wav);
    await waitFor(
      `a caption "${first.text}"`,
      async () => {
        const originals = await driver.execute<string[]>(
          "return Array.from(document.querySelectorAll('.rows .row:not(.draft) .original')).map((o) => o.textContent ?? '')",
        );
        return originals.some((o) => o.includes(first.text)) ? true : undefined;
      },
      60000,
      200,
    );
    const sessionSeconds = (Date.now() - playedFrom) / 1000 + 30;
    await driver.click(".start-button");
    await waitFor(
      "idle",
      async () => ((await driver.execute<boolean>("return !document.querySelector('.start-button.running')")) ? true : undefined),
      30000,
    );

    // The dialog runs its own loop in the host; the click only starts it.
    await driver.click(".save-transcript");
    const dialog = await waitFor(
      "the save dialog",
      async () => {
        const found = await xdotool("search", "--name", "^Save transcript$");
        return found.output.trim().split(/\s+/).find(Boolean);
      },
      20000,
      200,
    );
    await screenshot(display.name, join(artifacts, "transcript-save-dialog.png"));
    const target = join(scratch.path, "meeting.srt");
    await xdotool("windowfocus", "--sync", dialog);
    await xdotool("key", "--window", dialog, "ctrl+a");
    await xdotool("type", "--window", dialog, "--delay", "15", target);
    await xdotool("key", "--window", dialog, "Return");

    await waitFor("the saved file", () => (existsSync(target) ? true : undefined), 20000, 100);
    const saved = readFileSync(target, "utf8");
    const notice = await waitFor("the saved notice", async () => {
      const texts = await driver.execute<string[]>(
        "return Array.from(document.querySelectorAll('.notice')).map((n) => n.textContent ?? '')",
      );
      return texts.find((t) => t.includes("meeting.srt"));
    });
    expect(notice).toContain("Transcript saved as meeting.srt");
    writeFileSync(join(artifacts, "transcript-saved.png"), await driver.screenshot());

    const parsed = await parseText(saved, { type: "srt", strict: true });
    expect(parsed.errors).toEqual([]);
    const cue = parsed.cues.find((c) => c.text.includes(first.text));
    expect(cue?.text).toContain(first.translations.es);
    // Timed from the session's start: after the speech began, before the session ended.
    for (const c of parsed.cues) {
      expect(c.startTime).toBeGreaterThan(0);
      expect(c.endTime).toBeGreaterThan(c.startTime);
      expect(c.endTime).toBeLessThan(sessionSeconds + 60);
    }
    // Nothing but the file itself is left in the folder.
    const left = await run("ls", ["-A", scratch.path]);
    expect(left.output.split(/\s+/).filter((n) => n.startsWith(".meeting"))).toEqual([]);
  });
});
