// A person's steps in the main window that several whole-program tests share: pointing the
// program at a devservice, opening it, waiting for the page, choosing what to listen to and
// starting; and the devservice's control API beside it.
import type { Devservice } from "../../../devservice/server";
import { programEnv, type ProgramEnv } from "./program";
import { waitFor } from "./process";
import type { Pulse } from "./pulse";
import { WebDriverSession } from "./webdriver";

/** The program's addresses for the speech, key and update services of one devservice. */
export function devserviceAddresses(serviceUrl: string): NodeJS.ProcessEnv {
  const base = serviceUrl.replace(/^http/, "ws");
  return {
    ARDENO_STT_URL: `${base}/transcribe-websocket`,
    ARDENO_TTS_URL: `${base}/tts-websocket`,
    ARDENO_SERVICE_URL: serviceUrl,
    ARDENO_UPDATE_URL: serviceUrl,
  };
}

/** Waits for the start button of a page that has finished starting (no longer marked busy). */
export async function waitForStartButton(driver: WebDriverSession): Promise<void> {
  await waitFor("the start button", async () =>
    (await driver.execute<boolean>("return !!document.querySelector('.app:not([aria-busy]) .start-button')")) ? true : undefined,
  );
}

/** Chooses `code` in the command bar's language picker number `index` (0 spoken, 1 target). */
export async function pickLanguage(driver: WebDriverSession, index: number, code: string): Promise<void> {
  await driver.execute(
    `const select = document.querySelectorAll('.language-picker select')[arguments[0]];
     select.value = arguments[1];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    index,
    code,
  );
}

/** Picks the source and the target language, presses Start and waits until the session is live. */
export async function chooseAndStart(driver: WebDriverSession, source: string, target: string): Promise<void> {
  await driver.click(`.source-picker [data-value="${source}"]`);
  await pickLanguage(driver, 1, target);
  await startListening(driver);
}

/** Presses Start and waits until the session is live. */
export async function startListening(driver: WebDriverSession): Promise<void> {
  await driver.click(".start-button");
  await waitFor(
    "listening",
    async () => ((await driver.execute<boolean>("return !!document.querySelector('.status-chip.live')")) ? true : undefined),
    30000,
  );
}

/** The display, sound and services the program is opened on. */
export interface Rig {
  display: string;
  pulse: Pulse;
  service: Devservice;
}

export type Cleanup = () => Promise<void> | void;

/** Calls the devservice's control API; answers its JSON, or null for an empty answer. */
export async function control(service: Pick<Devservice, "url">, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${service.url}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  const text = await response.text();
  return text ? JSON.parse(text) : null;
}

/** The program's environment on the rig: its display, its sound and the devservice's addresses. */
export function rigEnv(rig: Rig, extra: NodeJS.ProcessEnv = {}): ProgramEnv {
  return programEnv(rig.display, { ...rig.pulse.sound, ...devserviceAddresses(rig.service.url), ...extra });
}

/** Opens the program on the rig and waits for its start button; `cleanups` gets what ends it. */
export async function openProgram(rig: Rig, cleanups: Cleanup[]): Promise<WebDriverSession> {
  const made = rigEnv(rig);
  cleanups.push(made.remove);
  return openOn(made, cleanups);
}

/** Opens the program with this environment and waits for its start button. */
export async function openOn(made: ProgramEnv, cleanups: Cleanup[]): Promise<WebDriverSession> {
  const driver = await WebDriverSession.open(made.env);
  cleanups.push(() => driver.close());
  await waitForStartButton(driver);
  return driver;
}

/**
 * The share of the spoken sentences' words found in the captions. Real recognition of real sound
 * misses a word now and then ("book" heard as "but"); its accuracy is the speech benchmark's to
 * measure, so whole-program tests ask for most words rather than every one.
 */
export function wordsHeard(sentences: readonly string[], captions: string): number {
  const heard = new Set(captions.toLowerCase().match(/[a-z']+/g) ?? []);
  const spoken = sentences.flatMap((s) => s.toLowerCase().match(/[a-z']+/g) ?? []);
  return spoken.filter((w) => heard.has(w)).length / spoken.length;
}

/** The finished rows, once one of them holds `lastWord` and some row has a translation (at most 60 s). */
export async function finishedRowsOnceHeard(
  driver: WebDriverSession,
  lastWord: string,
): Promise<{ original: string; translation: string }[]> {
  return waitFor(
    `captions up to "${lastWord}"`,
    async () => {
      const seen = await driver.execute<{ original: string; translation: string }[]>(
        `return Array.from(document.querySelectorAll('.rows .row:not(.draft)')).map((row) => ({
           original: row.querySelector('.original')?.textContent ?? '',
           translation: row.querySelector('.translation')?.textContent ?? '' }))`,
      );
      const text = seen
        .map((r) => r.original)
        .join(" ")
        .toLowerCase();
      return text.includes(lastWord) && seen.some((r) => r.translation.length > 0) ? seen : undefined;
    },
    60000,
    300,
  );
}
