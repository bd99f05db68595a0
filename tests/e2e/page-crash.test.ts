// The main window's web process crashes or is killed during a session: the old page's captures
// end with it (the microphone is released), the window loads its page again and says what
// happened, and a page that keeps crashing is given up on with the host's own message.
//
// WebKitWebDriver ends its session when the page it drives crashes, and a program it started
// goes with that session. So the program is started here, with WebKit's inspector server, and
// the driver attaches to it (--target): after each crash a new session reaches the new page.
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { launch, programEnv, repoRoot, type ProgramEnv } from "./harness/program";
import { freePort, run, start, waitFor, type Owned } from "./harness/process";
import { startPulse, type Pulse } from "./harness/pulse";
import { devserviceAddresses } from "./harness/session";
import { ardenoWindows, screenshot, startXvfb, type Display } from "./harness/x11";

const artifacts = join(repoRoot, "test-artifacts/e2e");

let display: Display;
let pulse: Pulse;
let service: Devservice;
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  [display, pulse, service] = await Promise.all([startXvfb(), startPulse(), startTestDevservice({ scenario: "demo-en" })]);
});
afterAll(async () => {
  await Promise.all([display?.stop(), pulse?.stop(), service?.close()]);
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

/** A driver attached to the running program; `page()` opens a session on its current page. */
interface Attached {
  made: ProgramEnv;
  program: Owned;
  page(): Promise<PageSession>;
}

interface PageSession {
  execute<T>(script: string, ...args: unknown[]): Promise<T>;
}

async function openProgram(): Promise<Attached> {
  const inspector = await freePort();
  const made = programEnv(display.name, {
    ...pulse.sound,
    ...devserviceAddresses(service.url),
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
  });
  cleanups.push(made.remove);
  const program = launch(made.env, ["--automation"]);
  cleanups.push(() => program.stop());
  const port = await freePort();
  const driver = start("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { env: made.env });
  cleanups.push(() => driver.stop());
  const base = `http://127.0.0.1:${port}`;
  const post = async <T>(path: string, body: unknown): Promise<T> => {
    const response = await fetch(`${base}${path}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`WebDriver ${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  };
  // One session at a time: WebKit drives a page from one session, which ends when the page crashes.
  let current: (PageSession & { id: string }) | null = null;
  const page = async (): Promise<PageSession> => {
    if (
      current &&
      (await current.execute("return 1").then(
        () => true,
        () => false,
      ))
    )
      return current;
    // A session whose page went is not always ended by the driver on its own.
    if (current) await fetch(`${base}/session/${current.id}`, { method: "DELETE" }).catch(() => undefined);
    // The program and its inspector server may still be starting.
    const opened = await waitFor(
      "a driver session on the program's page",
      () => post<{ sessionId: string }>("/session", { capabilities: { alwaysMatch: {} } }).catch(() => undefined),
      30000,
      250,
    );
    current = {
      id: opened.sessionId,
      execute: <T>(script: string, ...args: unknown[]) => post<T>(`/session/${opened.sessionId}/execute/sync`, { script, args }),
    };
    return current;
  };
  return { made, program, page };
}

/** Waits until the page in the window can be driven and has its start button. */
async function pageReady(program: Attached): Promise<PageSession> {
  return waitFor(
    "the page ready",
    async () => {
      try {
        const page = await program.page();
        return (await page.execute<boolean>("return !!document.querySelector('.app:not([aria-busy]) .start-button:not(.running)')"))
          ? page
          : undefined;
      } catch {
        return undefined;
      }
    },
    30000,
    250,
  );
}

/** Listens to the room, translated into Spanish, as a person would choose it. */
async function startRoomSession(page: PageSession): Promise<void> {
  await page.execute(
    `document.querySelector('.source-picker [data-value="room"]').click();
     const select = document.querySelectorAll('.language-picker select')[1];
     select.value = 'es';
     select.dispatchEvent(new Event('change', { bubbles: true }));
     document.querySelector('.start-button').click();`,
  );
  await waitFor(
    "listening",
    async () => ((await page.execute<boolean>("return !!document.querySelector('.status-chip.live')")) ? true : undefined),
    30000,
  );
}

/** The web processes the program under this HOME runs now (one per page). */
function webProcesses(home: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, "latin1").includes("WebKitWebProcess")) continue;
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(`HOME=${home}\0`)) found.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return found;
}

/** Kills the page's web process as a crash would, and returns once it is gone. */
async function killPage(home: string): Promise<void> {
  const victims = await waitFor("the page's web process", () => {
    const pids = webProcesses(home);
    return pids.length > 0 ? pids : undefined;
  });
  for (const pid of victims) process.kill(pid, "SIGKILL");
  await waitFor("the web process gone", () => (webProcesses(home).some((pid) => victims.includes(pid)) ? undefined : true));
}

const recordings = async () => (await pulse.pactl("list", "short", "source-outputs")).split("\n").filter((line) => line.trim()).length;

const noticeTexts = "return Array.from(document.querySelectorAll('.notice')).map((n) => n.textContent ?? '')";

describe("a crashed page", () => {
  it("killed during a Room session releases the microphone, and the window comes back saying what happened", async () => {
    const program = await openProgram();
    await startRoomSession(await pageReady(program));
    await waitFor("the microphone recording", async () => ((await recordings()) === 1 ? true : undefined));

    await killPage(program.made.home);
    await waitFor("the microphone released", async () => ((await recordings()) === 0 ? true : undefined), 10000);

    // The new page: idle, with one notice in plain words.
    const page = await pageReady(program);
    const notices = await page.execute<string[]>(noticeTexts);
    expect(notices.filter((t) => t.includes("The window stopped unexpectedly and was reloaded"))).toHaveLength(1);
    expect((await ardenoWindows(display.name)).find((w) => w.role === "main")?.visible).toBe(true);
    await screenshot(display.name, join(artifacts, "page-crash-reloaded.png"));

    // It works as before, and a reload of its own (a language change makes one) says nothing of a crash.
    await startRoomSession(page);
    await waitFor("the microphone recording again", async () => ((await recordings()) === 1 ? true : undefined));
    await page.execute("location.reload()");
    await waitFor("the microphone released by the reload", async () => ((await recordings()) === 0 ? true : undefined), 10000);
    const reloaded = await pageReady(program);
    expect((await reloaded.execute<string[]>(noticeTexts)).some((t) => t.includes("reloaded"))).toBe(false);
  });

  it("that keeps crashing is given up on: the host's own message offers to try again", async () => {
    const program = await openProgram();
    await pageReady(program);
    const backSaying = async (what: string) => {
      const page = await pageReady(program);
      expect(
        (await page.execute<string[]>(noticeTexts)).some((t) => t.includes("reloaded")),
        what,
      ).toBe(true);
    };
    // Three reloads a minute; the fourth crash within it is a crash loop.
    for (let crash = 1; crash <= 3; crash++) {
      await killPage(program.made.home);
      await backSaying(`the page back after crash ${crash}`);
    }
    await killPage(program.made.home);
    const message = await waitFor(
      "the host's crash message",
      async () => (await ardenoWindows(display.name)).find((w) => w.role === "crash-message" && w.visible),
      15000,
      200,
    );
    await screenshot(display.name, join(artifacts, "page-crash-loop-message.png"));
    expect(webProcesses(program.made.home)).toEqual([]);

    // "Try again" is the message's default button.
    const env = { ...process.env, DISPLAY: display.name };
    await run("xdotool", ["windowfocus", "--sync", message.id], { env });
    await run("xdotool", ["key", "Return"], { env });
    await waitFor("the message gone", async () =>
      (await ardenoWindows(display.name)).some((w) => w.role === "crash-message") ? undefined : true,
    );
    await backSaying("the page back after trying again");
  });
});
