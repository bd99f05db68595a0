// A person's steps in the main window that several whole-program tests share: pointing the
// program at a devservice, waiting for the page, choosing what to listen to and starting.
import { waitFor } from "./process";
import type { WebDriverSession } from "./webdriver";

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

export async function waitForStartButton(driver: WebDriverSession): Promise<void> {
  await waitFor("the start button", async () =>
    (await driver.execute<boolean>("return !!document.querySelector('.start-button')")) ? true : undefined,
  );
}

/** Picks the source and the target language, presses Start and waits until the session is live. */
export async function chooseAndStart(driver: WebDriverSession, source: string, target: string): Promise<void> {
  await driver.click(`.source-picker [data-value="${source}"]`);
  await driver.execute(
    `const select = document.querySelectorAll('.language-picker select')[1];
     select.value = arguments[0];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    target,
  );
  await driver.click(".start-button");
  await waitFor(
    "listening",
    async () => ((await driver.execute<boolean>("return !!document.querySelector('.status-chip.live')")) ? true : undefined),
    30000,
  );
}
