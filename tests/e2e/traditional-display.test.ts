// A Traditional Chinese user's session with the real program: the interface follows a zh-TW
// system, and the devservice's Simplified Chinese translation shows in Taiwan's script and words.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { speak } from "./harness/pulse";
import { rowWith } from "./harness/read-aloud";
import { chooseAndStart } from "./harness/session";
import { artifacts, demoUtterances, useWorld } from "./harness/world";

// Its Simplified translation is 今天我们来看看桌面软件上的实时字幕。
const desktop = demoUtterances[1]!;

const world = useWorld({ name: "traditional" });

describe("Traditional Chinese display", () => {
  it("shows a Simplified Chinese translation in Traditional characters with Taiwan words", async () => {
    const wav = await speak(desktop.text, join(world.scratch, "speech.wav"));
    const driver = await world.openProgram(world.programEnv({ LANGUAGE: "zh_TW" }));
    expect(await driver.execute<string>("return document.documentElement.lang")).toBe("zh-Hant");

    await world.control("POST", "/control/scenario", { name: "demo-en", position: 1 });
    await chooseAndStart(driver, "computer", "zh-Hans");
    await world.pulse.play(wav);
    const row = await rowWith(driver, desktop.text);
    writeFileSync(join(artifacts, "traditional-display.png"), await driver.screenshot());
    expect(row.translation).toBe("今天我們來看看桌面軟體上的實時字幕。");
    expect(row.original).toBe(desktop.text);
  });
});
