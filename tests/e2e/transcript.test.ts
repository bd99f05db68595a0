// Saving a session's transcript with the real program: a short captioned session, "Save
// transcript…", the file name typed into the desktop's save dialog as a person would, and the
// subtitle file on disk read back by a parser this project did not write.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseText } from "media-captions";
import { beforeAll, describe, expect, it } from "vitest";
import { run, waitFor } from "./harness/process";
import { speak } from "./harness/pulse";
import { screenshot, xdotool } from "./harness/x11";
import { chooseAndStart } from "./harness/session";
import { artifacts, demoUtterances, useWorld } from "./harness/world";

const first = demoUtterances[0]!;

const world = useWorld({ name: "transcript" });
let wav: string;

beforeAll(async () => {
  wav = await speak(
    "Good morning everyone, and welcome to the demo. Today we will look at live subtitles.",
    join(world.scratch, "speech.wav"),
  );
});

describe("saving the transcript", () => {
  it("writes the captions with their translations as subtitles where the user said", async () => {
    const driver = await world.openProgram();
    expect(await driver.execute<boolean>("return document.querySelector('.save-transcript').disabled")).toBe(true);

    await chooseAndStart(driver, "computer", "es");
    const playedFrom = Date.now();
    await world.pulse.play(wav);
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
        const found = await xdotool(world.display.name, "search", "--name", "^Save transcript$");
        return found.trim().split(/\s+/).find(Boolean);
      },
      20000,
      200,
    );
    await screenshot(world.display.name, join(artifacts, "transcript-save-dialog.png"));
    const target = join(world.scratch, "meeting.srt");
    await xdotool(world.display.name, "windowfocus", "--sync", dialog);
    await xdotool(world.display.name, "key", "--window", dialog, "ctrl+a");
    await xdotool(world.display.name, "type", "--window", dialog, "--delay", "15", target);
    await xdotool(world.display.name, "key", "--window", dialog, "Return");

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
    const left = await run("ls", ["-A", world.scratch]);
    expect(left.output.split(/\s+/).filter((n) => n.startsWith(".meeting"))).toEqual([]);
  });
});
