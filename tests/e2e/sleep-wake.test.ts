// The computer sleeps during a session and wakes: every process of the program and the sound
// server stop at once and continue later, while the speech service (another computer) goes on
// and drops the silent stream meanwhile. The session carries on by itself, as after a network drop.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { programEnv, repoRoot } from "./harness/program";
import { sleep, tempDir, waitFor } from "./harness/process";
import { speak, startPulse, type Pulse } from "./harness/pulse";
import { chooseAndStart, devserviceAddresses, waitForStartButton } from "./harness/session";
import { WebDriverSession } from "./harness/webdriver";
import { startXvfb, type Display } from "./harness/x11";

// Longer than the speech service's idle limit below, so that the stream it held is gone on
// waking, as after a real night; a minute would show nothing more and only make the test slower.
const SLEEP_MS = 20000;
const SERVICE_IDLE_LIMIT_MS = 8000;

const artifacts = join(repoRoot, "test-artifacts/e2e");
const scenario = JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/demo-en.json"), "utf8")) as {
  utterances: { text: string; translations: Record<string, string> }[];
};

let display: Display;
let pulse: Pulse;
let service: Devservice;
let speech: string;
const scratch = tempDir("ardeno-sleep-");
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  [display, pulse, service] = await Promise.all([startXvfb(), startPulse(), startTestDevservice({ scenario: "demo-en" })]);
  speech = await speak("Good morning everyone, and welcome to the demo.", join(scratch.path, "speech.wav"));
});
afterAll(async () => {
  await Promise.all([display?.stop(), pulse?.stop(), service?.close()]);
  scratch.remove();
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

async function control(method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${service.url}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  const text = await response.text();
  return text ? JSON.parse(text) : null;
}

/** Every process started with this HOME. */
function processesOf(home: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(`HOME=${home}\0`)) found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

const rowTexts = "return Array.from(document.querySelectorAll('.rows .row:not(.draft) .original')).map((r) => r.textContent ?? '')";
const noticeTexts = "return Array.from(document.querySelectorAll('.notice')).map((n) => n.textContent ?? '')";

describe("sleep and wake", () => {
  it("a session goes on by itself after the program and the sound server were stopped and continued", async () => {
    await control("POST", "/control/reset");
    await control("POST", "/control/stt/settings", { idleTimeoutMs: SERVICE_IDLE_LIMIT_MS });
    const made = programEnv(display.name, { ...pulse.sound, ...devserviceAddresses(service.url) });
    cleanups.push(made.remove);
    const driver = await WebDriverSession.open(made.env);
    cleanups.push(() => driver.close());
    await waitForStartButton(driver);
    await chooseAndStart(driver, "computer", "es");
    await pulse.play(speech);
    await waitFor(
      "the first caption",
      async () => ((await driver.execute<string[]>(rowTexts)).some((t) => t.includes(scenario.utterances[0]!.text)) ? true : undefined),
      60000,
      200,
    );

    // Sleep: the program (its web and network processes too) and the sound server stop at once.
    const sleepers = [...processesOf(made.home), ...processesOf(join(pulse.dir, "home"))];
    expect(sleepers.length).toBeGreaterThan(3);
    for (const pid of sleepers) process.kill(pid, "SIGSTOP");
    try {
      await sleep(SLEEP_MS);
    } finally {
      for (const pid of sleepers) process.kill(pid, "SIGCONT");
    }

    // Awake: what is said now is captioned in the same session, with no notice that ended it.
    await sleep(2000);
    await pulse.play(speech);
    await waitFor(
      "a caption after waking",
      async () => ((await driver.execute<string[]>(rowTexts)).some((t) => t.includes(scenario.utterances[1]!.text)) ? true : undefined),
      60000,
      200,
    );
    expect(await driver.execute<boolean>("return !!document.querySelector('.status-chip.live')")).toBe(true);
    // The service had dropped the stream it held: the words after waking went over a new one.
    expect(((await control("GET", "/control/stt/streams")) as unknown[]).length).toBeGreaterThanOrEqual(2);
    const notices = await driver.execute<string[]>(noticeTexts);
    expect(notices.filter((n) => !n.includes("reconnected"))).toEqual([]);
    writeFileSync(join(artifacts, "sleep-wake-live.png"), await driver.screenshot());
  });
});
