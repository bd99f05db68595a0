// Subtitles people can read and reach, with the real program under a window manager: caption
// styles that reach an open subtitle window at once, and global shortcuts pressed while another
// program has the focus.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { repoRoot } from "./harness/program";
import { run, start, waitFor } from "./harness/process";
import { speak } from "./harness/pulse";
import { chooseAndStart, waitForStartButton } from "./harness/session";
import type { WebDriverSession } from "./harness/webdriver";
import { activeWindow, ardenoWindows, screenshot, xdotool } from "./harness/x11";
import { artifacts, demoUtterances, useWorld } from "./harness/world";

const otherApp = join(repoRoot, "build/tests/x11_other_app");
const world = useWorld({ name: "readable", windowManager: true });
let display: string;

beforeAll(() => {
  display = world.display.name;
});

/** Starts "another program" on the display and answers its first words; ended after the test. */
async function another(...args: string[]): Promise<{ said: string; stop(): Promise<void> }> {
  const app = start(otherApp, args, { env: { ...process.env, DISPLAY: display } });
  world.afterTest(() => app.stop());
  const said = await waitFor(`x11_other_app ${args.join(" ")}`, async () => {
    const out = app.output().trim();
    return out === "" ? undefined : out;
  });
  return { said, stop: () => app.stop() };
}

/** Runs `fn` with the driver in the subtitle window, then back in the main one. */
async function inOverlay<T>(driver: WebDriverSession, fn: () => Promise<T>): Promise<T> {
  const main = await driver.windowHandle();
  const other = await waitFor("the subtitle window's page", async () => (await driver.windowHandles()).find((h) => h !== main));
  await driver.switchToWindow(other);
  try {
    return await fn();
  } finally {
    await driver.switchToWindow(main);
  }
}

const state = (driver: WebDriverSession) =>
  driver.execute<{ live: boolean; idle: boolean; locked: string | null }>(
    `return {
       live: !!document.querySelector('.status-chip.live'),
       idle: !document.querySelector('.status-chip'),
       locked: document.querySelector('.lock-tool')?.getAttribute('aria-pressed') ?? null,
     }`,
  );

describe("caption styles", () => {
  it("reach the open subtitle window at once, preset by preset", async () => {
    const first = demoUtterances[0]!;
    const speech = await speak("Good morning everyone, and welcome to the demo.", join(world.scratch, "speech.wav"));
    const driver = await world.openProgram();
    await waitForStartButton(driver);
    await driver.click(".overlay-tool");
    await waitFor("subtitle window", async () => (await ardenoWindows(display)).find((w) => w.role === "overlay" && w.visible));
    await chooseAndStart(driver, "computer", "es");
    await world.pulse.play(speech);
    await inOverlay(driver, () =>
      waitFor(
        "the caption in the subtitle window",
        async () =>
          (await driver.execute<boolean>(
            "return Array.from(document.querySelectorAll('.overlay-root .translation')).some((p) => p.textContent.includes(arguments[0]))",
            first.translations.es!,
          ))
            ? true
            : undefined,
        60000,
        200,
      ),
    );

    await driver.click(".settings-button");
    const presets = [
      // preset, the translation's colour and the window's background in the subtitle window
      ["highContrast", "rgb(255, 255, 255)", "rgb(0, 0, 0)"],
      ["yellowOnBlack", "rgb(255, 255, 0)", "rgb(0, 0, 0)"],
      ["large", "rgb(255, 255, 255)", "rgba(0, 0, 0, 0.9)"],
      ["default", "rgb(255, 255, 255)", "rgba(20, 20, 20, 0.8)"],
    ] as const;
    for (const [preset, colour, background] of presets) {
      await driver.click(`.preset-button[data-preset="${preset}"]`);
      const seen = await inOverlay(driver, () =>
        waitFor(`the ${preset} style in the subtitle window`, async () => {
          const got = await driver.execute<[string, string]>(
            `const root = document.querySelector('.overlay-root');
             const line = root.querySelector('.translation');
             return [line ? getComputedStyle(line).color : '', getComputedStyle(root).backgroundColor];`,
          );
          return got[0] === colour && got[1] === background ? got : undefined;
        }),
      );
      expect(seen).toEqual([colour, background]);
      await screenshot(display, join(artifacts, `caption-style-${preset}.png`));
    }

    // One field at a time too, and the dyslexia-friendly face is there to be had.
    await driver.execute(
      `const select = document.querySelector('.captions-section select');
       select.value = 'dyslexic';
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    const font = await inOverlay(driver, () =>
      waitFor("the dyslexia-friendly face", async () => {
        const family = await driver.execute<string>(
          "return getComputedStyle(document.querySelector('.overlay-root .translation')).fontFamily",
        );
        return family.includes("OpenDyslexic") ? family : undefined;
      }),
    );
    expect(font).toContain("OpenDyslexic");
    await screenshot(display, join(artifacts, "caption-style-dyslexic.png"));
  });
});

describe("global shortcuts", () => {
  it("grab nothing until turned on, report keys another program holds, and start, stop and lock from another app's focus", async () => {
    const driver = await world.openProgram();
    await waitForStartButton(driver);
    await driver.click('.source-picker [data-value="computer"]');
    await driver.execute(
      `const select = document.querySelectorAll('.language-picker select')[1];
       select.value = 'es';
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    // Off, the program holds no keys: another program can take one of the defaults.
    expect((await another("grab", "w")).said).toBe("grabbed");

    await driver.click(".settings-button");
    await driver.click(".shortcuts-enable");
    const taken = await waitFor("the taken shortcut reported", async () => {
      const text = await driver.execute<string>("return document.querySelector('.shortcuts-section [role=\"alert\"]')?.textContent ?? ''");
      return text === "" ? undefined : text;
    });
    expect(taken).toBe("Another program already uses Ctrl+Alt+Shift+W. Choose other keys.");
    await driver.execute("document.querySelector('.shortcuts-section').scrollIntoView()");
    writeFileSync(join(artifacts, "shortcut-settings.png"), await driver.screenshot());
    await driver.click(".sheet-close");

    const window = /^window (\d+)$/.exec((await another("window")).said)![1]!;
    await xdotool(display, "windowactivate", "--sync", window);
    expect(await activeWindow(display)).toBe(window);

    const press = async (keys: string, what: string, done: (s: Awaited<ReturnType<typeof state>>) => boolean) => {
      await xdotool(display, "key", keys);
      await waitFor(what, async () => (done(await state(driver)) ? true : undefined), 30000);
    };
    await press("ctrl+alt+shift+s", "listening", (s) => s.live);
    await press("ctrl+alt+shift+k", "locked", (s) => s.locked === "true");
    await press("ctrl+alt+shift+s", "stopped", (s) => s.idle);
    await press("ctrl+alt+shift+k", "unlocked", (s) => s.locked === "false");
    expect(await activeWindow(display), "the other program kept the focus").toBe(window);
  });
});

describe("over a full-screen video", () => {
  it("says in the settings when the window manager keeps a full-screen window over the subtitle window, and no longer once it is gone", async () => {
    const driver = await world.openProgram();
    await waitForStartButton(driver);
    await driver.click(".overlay-tool");
    const overlay = await waitFor("subtitle window", async () =>
      (await ardenoWindows(display)).find((w) => w.role === "overlay" && w.visible),
    );
    await driver.click(".settings-button");
    const note = () =>
      driver.execute<boolean>("return document.querySelector('.captions-section').textContent.includes('full-screen apps above')");
    expect(await note()).toBe(false);

    const video = await another("fullscreen");
    const window = Number(/^window (\d+)$/.exec(video.said)![1]);
    await waitFor("the note in the settings", async () => ((await note()) ? true : undefined), 15000);
    // It says so only because it is so: openbox keeps the focused full-screen window on top.
    const stacking = (await run("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"], { env: { ...process.env, DISPLAY: display } })).output;
    const order = [...stacking.matchAll(/0x[0-9a-f]+/g)].map((m) => parseInt(m[0], 16));
    expect(order.indexOf(window)).toBeGreaterThan(order.indexOf(Number(overlay.id)));

    await video.stop();
    await waitFor("the note gone", async () => ((await note()) ? undefined : true), 15000);
  });
});
