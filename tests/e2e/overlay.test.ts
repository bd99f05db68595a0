// The subtitle window under a real window manager: above other windows without taking the focus,
// fed live from the main window, moved, closed, reopened where it was left, and click-through.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { repoRoot, type ProgramEnv } from "./harness/program";
import { run, sleep, waitFor } from "./harness/process";
import { speak } from "./harness/pulse";
import { chooseAndStart } from "./harness/session";
import type { WebDriverSession } from "./harness/webdriver";
import { activeWindow, ardenoWindows, screenshot, windowGeometry, windowProperty, xdotool } from "./harness/x11";
import { artifacts, demoUtterances, useWorld } from "./harness/world";

const first = demoUtterances[0]!;

const world = useWorld({ name: "overlay", windowManager: true });
let display: string;
let speech: string;

beforeAll(async () => {
  display = world.display.name;
  speech = await speak(
    "Good morning everyone, and welcome to the demo. Today we will look at live subtitles.",
    join(world.scratch, "speech.wav"),
  );
});

/** Opens the program and waits for its main window to show. */
async function openProgram(made: ProgramEnv): Promise<{ driver: WebDriverSession; main: string }> {
  const driver = await world.openProgram(made);
  const main = await waitFor(
    "main window shown",
    async () => (await ardenoWindows(display)).find((w) => w.role === "main" && w.visible)?.id,
  );
  return { driver, main };
}

const overlayWindow = () =>
  waitFor("subtitle window", async () => (await ardenoWindows(display)).find((w) => w.role === "overlay" && w.visible));
const overlayGone = () =>
  waitFor("subtitle window gone", async () => ((await ardenoWindows(display)).some((w) => w.role === "overlay") ? undefined : true));
const pressed = (driver: WebDriverSession, css: string) =>
  driver.execute<string | null>(`return document.querySelector(${JSON.stringify(css)})?.getAttribute('aria-pressed') ?? null`);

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

/** Moves the mouse to the middle of `geometry`. */
async function pointAt(geometry: { x: number; y: number; width: number; height: number }): Promise<[number, number]> {
  const at: [number, number] = [geometry.x + Math.round(geometry.width / 2), geometry.y + Math.round(geometry.height / 2)];
  await xdotool(display, "mousemove", String(at[0]), String(at[1]));
  await sleep(150);
  return at;
}

describe("the subtitle window", () => {
  it("opens above the main window without the focus, follows live captions, moves, closes by double click and comes back where it was left", async () => {
    const made = world.programEnv();
    const { driver, main } = await openProgram(made);
    await xdotool(display, "windowactivate", "--sync", main);
    const focused = await activeWindow(display);

    await driver.click(".overlay-tool");
    const overlay = await overlayWindow();
    expect([overlay.width, overlay.height]).toEqual([900, 220]);
    expect(await pressed(driver, ".overlay-tool")).toBe("true");
    await sleep(300);
    expect(await activeWindow(display), "the subtitle window took the focus").toBe(focused);
    const state = await windowProperty(display, overlay.id, "_NET_WM_STATE");
    for (const flag of ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"]) expect(state).toContain(flag);
    // Motif hints: flags 2 (decorations given), decorations 0 (none).
    expect(await windowProperty(display, overlay.id, "_MOTIF_WM_HINTS")).toMatch(/= 0x2, 0x\d+, 0x0/);

    // Over the main window, which keeps the focus and stays below when it is raised.
    const mainGeometry = await windowGeometry(display, main);
    await xdotool(display, "windowmove", overlay.id, String(mainGeometry.x + 30), String(mainGeometry.y + 300));
    await xdotool(display, "windowactivate", "--sync", main);
    await xdotool(display, "windowraise", main);
    await sleep(300);
    const stacking = (await run("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"], { env: { ...process.env, DISPLAY: display } })).output;
    const order = [...stacking.matchAll(/0x[0-9a-f]+/g)].map((m) => parseInt(m[0], 16));
    expect(order.indexOf(Number(overlay.id)), "the subtitle window is above the main window").toBeGreaterThan(order.indexOf(Number(main)));

    await chooseAndStart(driver, "computer", "es");
    await world.pulse.play(speech);
    const translation = await inOverlay(driver, () =>
      waitFor(
        "the caption in the subtitle window",
        async () => {
          const texts = await driver.execute<string[]>(
            "return Array.from(document.querySelectorAll('.overlay-root .row:not(.draft) .translation')).map((p) => p.textContent ?? '')",
          );
          return texts.find((t) => t.includes(first.translations.es!));
        },
        60000,
        200,
      ),
    );
    expect(translation).toContain(first.translations.es);
    await sleep(400);
    await screenshot(display, join(artifacts, "overlay-live-en.png"));

    // The caption size of the main window sizes the subtitles too.
    await driver.click(".size-tool");
    await inOverlay(driver, () =>
      waitFor("larger subtitles", async () =>
        (await driver.execute<boolean>("return !!document.querySelector('.overlay-root .stage.font-large')")) ? true : undefined,
      ),
    );

    // A drag with the primary button moves it.
    const before = await windowGeometry(display, overlay.id);
    const [x, y] = await pointAt(before);
    await xdotool(display, "mousedown", "1");
    await sleep(400);
    for (let step = 1; step <= 10; step++) {
      await xdotool(display, "mousemove", String(x - step * 12), String(y - step * 20));
      await sleep(30);
    }
    await xdotool(display, "mouseup", "1");
    const moved = await waitFor(
      "moved",
      async () => {
        const now = await windowGeometry(display, overlay.id);
        return Math.abs(now.x - (before.x - 120)) <= 4 && Math.abs(now.y - (before.y - 200)) <= 4 ? now : undefined;
      },
      5000,
      100,
    );

    // A double click closes it and the button is no longer pressed.
    await pointAt(moved);
    await xdotool(display, "click", "--repeat", "2", "--delay", "80", "1");
    await overlayGone();
    await waitFor("button released", async () => ((await pressed(driver, ".overlay-tool")) === "false" ? true : undefined));

    // Reopened, it is where it was left.
    await sleep(500);
    await driver.click(".overlay-tool");
    const again = await overlayWindow();
    const reopened = await waitFor(
      "placed",
      async () => {
        const now = await windowGeometry(display, again.id);
        return Math.abs(now.x - moved.x) <= 2 && Math.abs(now.y - moved.y) <= 2 ? now : undefined;
      },
      5000,
      100,
    );
    expect([reopened.width, reopened.height]).toEqual([900, 220]);
  });

  it("with the lock on lets a click through to the window below, and after a restart comes back where it was, still locked", async () => {
    const made = world.programEnv();
    let { driver, main } = await openProgram(made);
    await driver.click(".overlay-tool");
    const overlay = await overlayWindow();
    const mainGeometry = await windowGeometry(display, main);
    const place = { x: mainGeometry.x + 40, y: mainGeometry.y + 200 };
    await xdotool(display, "windowmove", overlay.id, String(place.x), String(place.y));
    await waitFor("over the main window", async () => {
      const now = await windowGeometry(display, overlay.id);
      return now.x === place.x && now.y === place.y ? true : undefined;
    });
    const recordPresses = "window.__presses = 0; document.addEventListener('mousedown', () => window.__presses++, true)";
    await driver.execute(recordPresses);
    const presses = () => driver.execute<number>("return window.__presses");

    const spot = await windowGeometry(display, overlay.id);
    await pointAt(spot);
    await xdotool(display, "click", "1");
    await sleep(400);
    expect(await presses(), "an unlocked subtitle window takes the click").toBe(0);

    await driver.click(".lock-tool");
    expect(await pressed(driver, ".lock-tool")).toBe("true");
    await sleep(300);
    await pointAt(spot);
    await xdotool(display, "click", "1");
    // One xdotool click has been seen to arrive here as two presses; the point is that presses arrive.
    await waitFor("the click reached the main window", async () => ((await presses()) > 0 ? true : undefined), 5000);

    // Saved with the settings: the next run puts it back in place, and locked.
    await sleep(600);
    await driver.close();
    await waitFor("program ended", async () => ((await ardenoWindows(display)).length === 0 ? true : undefined), 15000);
    ({ driver, main } = await openProgram(made));
    expect(await pressed(driver, ".lock-tool")).toBe("true");
    await driver.click(".overlay-tool");
    const back = await overlayWindow();
    await waitFor(
      "back in place",
      async () => {
        const now = await windowGeometry(display, back.id);
        return Math.abs(now.x - place.x) <= 2 && Math.abs(now.y - place.y) <= 2 ? true : undefined;
      },
      5000,
      100,
    );
    await driver.execute(recordPresses);
    await pointAt(await windowGeometry(display, back.id));
    await xdotool(display, "click", "1");
    await waitFor("still click-through", async () => ((await presses()) > 0 ? true : undefined), 5000);
  });

  it("runs right to left with the Arabic texts of an Arabic main window", async () => {
    const made = world.programEnv({ LANGUAGE: "ar", LANG: "ar_EG.UTF-8" });
    const { driver, main } = await openProgram(made);
    await driver.click(".overlay-tool");
    const overlay = await overlayWindow();
    const mainGeometry = await windowGeometry(display, main);
    await xdotool(display, "windowmove", overlay.id, String(mainGeometry.x + 30), String(mainGeometry.y + 300));
    await chooseAndStart(driver, "computer", "es");
    await world.pulse.play(speech);
    const seen = await inOverlay(driver, async () => {
      const texts = await waitFor(
        "a caption",
        async () => {
          const found = await driver.execute<string[]>(
            "return Array.from(document.querySelectorAll('.overlay-root .row:not(.draft) .translation')).map((p) => p.textContent ?? '')",
          );
          return found.some((t) => t.includes(first.translations.es!)) ? found : undefined;
        },
        60000,
        200,
      );
      return {
        texts,
        dir: await driver.execute<string>("return document.querySelector('.overlay-root').getAttribute('dir')"),
        chip: await driver.execute<string>("return document.querySelector('.overlay-root .status-chip')?.textContent ?? ''"),
      };
    });
    expect(seen.dir).toBe("rtl");
    expect(seen.chip).toBe(JSON.parse(readFileSync(join(repoRoot, "ui/locales/ar.json"), "utf8"))["status.listening"]);
    await sleep(400);
    await screenshot(display, join(artifacts, "overlay-live-ar.png"));
  });
});
