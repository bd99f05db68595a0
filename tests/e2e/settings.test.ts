// The settings sheet in the real program: the microphones of a real PulseAudio daemon, and a
// change of interface language during a session, which reloads the page and leaves no capture of
// the old page behind. Screenshots of the sheet in three scripts and directions.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { repoRoot } from "./harness/program";
import { waitFor } from "./harness/process";
import { chooseAndStart } from "./harness/session";
import type { WebDriverSession } from "./harness/webdriver";
import { artifacts, useWorld } from "./harness/world";

const catalogue = (locale: string) =>
  JSON.parse(readFileSync(join(repoRoot, `ui/locales/${locale}.json`), "utf8")) as Record<string, string>;

const world = useWorld({ name: "settings" });

async function openSheet(driver: WebDriverSession): Promise<void> {
  await driver.click(".settings-button");
  await waitFor("the settings sheet", async () =>
    (await driver.execute<boolean>("return !!document.querySelector('.sheet')")) ? true : undefined,
  );
}

/** The microphone list's option texts once the host has listed the devices. */
async function microphoneOptions(driver: WebDriverSession): Promise<string[]> {
  return waitFor(
    "the microphone list",
    async () => {
      const options = await driver.execute<string[]>(
        "return Array.from(document.querySelectorAll('.microphone-section option')).map((o) => o.textContent)",
      );
      return options.length > 1 ? options : undefined;
    },
    10000,
  );
}

async function chooseInterfaceLanguage(driver: WebDriverSession, locale: string): Promise<void> {
  await driver.execute(
    `const select = document.querySelector('.general-section select');
     select.value = arguments[0];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    locale,
  );
  await waitFor(
    `the page in ${locale}`,
    async () =>
      (await driver.execute<boolean>(
        "return document.documentElement.lang === arguments[0] && !!document.querySelector('.app:not([aria-busy]) .start-button')",
        locale,
      ))
        ? true
        : undefined,
    20000,
  );
}

/** A screenshot once the page has painted what it was just told (after a reload it lags a frame). */
async function paintedScreenshot(driver: WebDriverSession, file: string): Promise<void> {
  await driver.executeAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100))));");
  writeFileSync(join(artifacts, file), await driver.screenshot());
}

/** The whole sheet in two screenshots: as it opens, and scrolled to its end. */
async function screenshotSheet(driver: WebDriverSession, name: string): Promise<void> {
  expect(await driver.execute<number>("return document.querySelector('.sheet-backdrop').scrollTop")).toBe(0);
  await paintedScreenshot(driver, `${name}.png`);
  await driver.execute("const b = document.querySelector('.sheet-backdrop'); b.scrollTop = b.scrollHeight;");
  await paintedScreenshot(driver, `${name}-end.png`);
  await driver.execute("document.querySelector('.sheet-backdrop').scrollTop = 0;");
}

/** The description of the daemon's default source, the name a person sees for it. */
async function defaultMicrophoneName(): Promise<string> {
  const name = (await world.pulse.pactl("get-default-source")).trim();
  const sources = await world.pulse.pactl("list", "sources");
  const block = sources.split(/\n(?=Source #)/).find((b) => b.includes(`Name: ${name}\n`));
  const description = block?.match(/Description: (.*)/)?.[1];
  if (!description) throw new Error(`no description for the default source ${name}`);
  return description;
}

const recordings = async () =>
  (await world.pulse.pactl("list", "short", "source-outputs")).split("\n").filter((line) => line.trim()).length;

describe("settings sheet", () => {
  it("offers the system default named after the daemon's default microphone and the pipe microphone, and copies the log", async () => {
    const driver = await world.openProgram();
    await openSheet(driver);
    const options = await microphoneOptions(driver);
    const named = await defaultMicrophoneName();
    expect(options[0]).toBe(`System default (${named})`);
    expect(options).toContain("Microphone");
    expect(await driver.execute<string>("return document.activeElement?.getAttribute('role') ?? ''")).toBe("dialog");
    await screenshotSheet(driver, "settings-en");

    await driver.click(".diagnostics-copy");
    await waitFor("the log copied", async () =>
      (await driver.execute<string>("return document.querySelector('.diagnostics-copy').textContent")) === "Copied" ? true : undefined,
    );
  });

  it("choosing 繁體中文 during a session reloads the page in Traditional Chinese with no stale capture left", async () => {
    const driver = await world.openProgram();
    await chooseAndStart(driver, "room", "es");
    await waitFor("the microphone recording", async () => ((await recordings()) === 1 ? true : undefined));
    await openSheet(driver);
    const names = await driver.execute<string[]>(
      "return Array.from(document.querySelectorAll('.general-section option')).map((o) => o.textContent)",
    );
    expect(names).toContain("繁體中文");
    await chooseInterfaceLanguage(driver, "zh-Hant");

    const hant = catalogue("zh-Hant");
    expect(await driver.execute<string>("return document.querySelector('.start-button').textContent")).toBe(hant["action.start"]);
    await waitFor("the old page's capture ended", async () => ((await recordings()) === 0 ? true : undefined), 10000);
    await openSheet(driver);
    expect(await driver.execute<string>("return document.querySelector('.sheet h2').textContent")).toBe(hant["action.settings"]);
    await microphoneOptions(driver);
    await screenshotSheet(driver, "settings-zh-Hant");
    await driver.execute("document.querySelector('.sheet-close').click()");

    // The new page captures normally: exactly its own one capture runs.
    await chooseAndStart(driver, "room", "es");
    await waitFor("one capture recording", async () => ((await recordings()) === 1 ? true : undefined));
    expect(await recordings()).toBe(1);
  });

  it("lays the sheet out right to left in Arabic", async () => {
    const driver = await world.openProgram();
    await openSheet(driver);
    await chooseInterfaceLanguage(driver, "ar");
    await openSheet(driver);
    await microphoneOptions(driver);
    const layout = await driver.execute<{ dir: string; title: number; close: number }>(
      `const sheet = document.querySelector('.sheet');
       return {
         dir: getComputedStyle(sheet).direction,
         title: sheet.querySelector('h2').getBoundingClientRect().left,
         close: sheet.querySelector('.sheet-close').getBoundingClientRect().left,
       };`,
    );
    expect(layout.dir).toBe("rtl");
    // The title starts on the right and the close button sits at the left end.
    expect(layout.close).toBeLessThan(layout.title);
    await screenshotSheet(driver, "settings-ar");
  });

  it("out of the box offers both engines, and the choice is saved and survives the reload it causes", async () => {
    // No ARDENO_* settings: the local engine starts and the online service is offered beside it.
    const driver = await world.openProgram(world.outOfTheBoxEnv());

    const engineShown = async () => {
      await openSheet(driver);
      const seen = await driver.execute<{ checked: string | null; offlineMarks: number }>(
        `return {
           checked: document.querySelector('.engine-picker [aria-checked="true"]')?.dataset.value ?? null,
           offlineMarks: Array.from(document.querySelectorAll('.language-picker option')).filter((o) => o.textContent.endsWith('· offline')).length,
         };`,
      );
      return seen;
    };
    const choose = async (engine: string) => {
      await driver.execute("document.documentElement.dataset.before = '1'");
      await driver.click(`.engine-picker [data-value="${engine}"]`);
      await waitFor(
        "the reloaded page",
        async () =>
          (await driver.execute<boolean>(
            "return !document.documentElement.dataset.before && !!document.querySelector('.app:not([aria-busy]) .start-button')",
          ))
            ? true
            : undefined,
        20000,
      );
    };

    const first = await engineShown();
    expect(first.checked).toBe("local");
    expect(first.offlineMarks).toBeGreaterThan(0);
    await paintedScreenshot(driver, "settings-engine-choice.png");

    await choose("online");
    expect(await driver.execute<unknown>("return JSON.parse(localStorage.getItem('ardeno.settings.v1')).speechEngine")).toBe("online");
    expect(await engineShown()).toEqual({ checked: "online", offlineMarks: 0 });

    await choose("local");
    expect((await engineShown()).checked).toBe("local");
  });
});
