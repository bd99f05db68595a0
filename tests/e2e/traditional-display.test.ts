// A Traditional Chinese user's session with the real program: the interface follows a zh-TW
// system, and the devservice's Simplified Chinese translation shows in Taiwan's script and words.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { programEnv, repoRoot, type ProgramEnv } from "./harness/program";
import { tempDir, waitFor } from "./harness/process";
import { speak, startPulse, type Pulse } from "./harness/pulse";
import { chooseAndStart, devserviceAddresses, waitForStartButton } from "./harness/session";
import { WebDriverSession } from "./harness/webdriver";
import { startXvfb, type Display } from "./harness/x11";

const artifacts = join(repoRoot, "test-artifacts/e2e");
const scenario = JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/demo-en.json"), "utf8")) as {
  utterances: { text: string; translations: Record<string, string> }[];
};
// Its Simplified translation is 今天我们来看看桌面软件上的实时字幕。
const desktop = scenario.utterances[1]!;

let display: Display;
let pulse: Pulse;
let service: Devservice;
let made: ProgramEnv | undefined;
let driver: WebDriverSession | undefined;
const scratch = tempDir("ardeno-traditional-");

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  [display, pulse, service] = await Promise.all([startXvfb(), startPulse(), startTestDevservice({ scenario: "demo-en" })]);
});
afterAll(async () => {
  await driver?.close();
  made?.remove();
  await Promise.all([display?.stop(), pulse?.stop(), service?.close()]);
  scratch.remove();
});

describe("Traditional Chinese display", () => {
  it("shows a Simplified Chinese translation in Traditional characters with Taiwan words", async () => {
    const wav = await speak(desktop.text, join(scratch.path, "speech.wav"));
    made = programEnv(display.name, { ...pulse.sound, ...devserviceAddresses(service.url), LANGUAGE: "zh_TW" });
    driver = await WebDriverSession.open(made.env);
    await waitForStartButton(driver);
    expect(await driver.execute<string>("return document.documentElement.lang")).toBe("zh-Hant");

    await fetch(`${service.url}/control/scenario`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ name: "demo-en", position: 1 }),
    });
    await chooseAndStart(driver, "computer", "zh-Hans");
    await pulse.play(wav);
    const session = driver;
    const row = await waitFor(
      "the translated caption",
      async () => {
        const rows = await session.execute<{ original: string; translation: string }[]>(
          `return Array.from(document.querySelectorAll('.rows .row:not(.draft)')).map((row) => ({
             original: row.querySelector('.original')?.textContent ?? '',
             translation: row.querySelector('.translation')?.textContent ?? '',
           }))`,
        );
        return rows.find((r) => r.original.includes(desktop.text) && r.translation !== "");
      },
      60000,
      200,
    );
    writeFileSync(join(artifacts, "traditional-display.png"), await driver.screenshot());
    expect(row.translation).toBe("今天我們來看看桌面軟體上的實時字幕。");
    expect(row.original).toBe(desktop.text);
  });
});
