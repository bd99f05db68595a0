// What the host grants and to whom: the subtitle window's page reaches only the commands it
// uses; the ardeno: link handler is taken over only by an installed copy, and only when it is not
// already this copy; a second copy with bytes that are not UTF-8 ends neither copy.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { executable, launch, programEnv, repoRoot, type ProgramEnv } from "./harness/program";
import { run, sleep, start, tempDir, waitFor } from "./harness/process";
import { waitForStartButton } from "./harness/session";
import { invokeScript, WebDriverSession } from "./harness/webdriver";
import { ardenoWindows, startXvfb, type Display } from "./harness/x11";

let display: Display;
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  display = await startXvfb();
});
afterAll(async () => {
  await display?.stop();
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

// Online addresses nobody answers: these tests need no speech engine.
const offTheNet = { ARDENO_SPEECH: "online", ARDENO_STT_URL: "ws://127.0.0.1:9/transcribe-websocket" };

function env(extra: NodeJS.ProcessEnv = {}): ProgramEnv {
  const made = programEnv(display.name, { ...offTheNet, ...extra });
  cleanups.push(made.remove);
  return made;
}

async function session(made: ProgramEnv): Promise<WebDriverSession> {
  const driver = await WebDriverSession.open(made.env);
  cleanups.push(() => driver.close());
  await waitForStartButton(driver);
  return driver;
}

const mainShown = () =>
  waitFor("main window shown", async () => (await ardenoWindows(display.name)).find((w) => w.role === "main" && w.visible));

// The desktop registers its handler some moments after the window is first shown; a copy that
// does not register has had time to do so by then.
const REGISTRATION_GRACE_MS = 3000;

describe("the subtitle window's page", () => {
  it("cannot save files, install updates or copy from script; the main page can", async () => {
    const driver = await session(env());
    const main = await driver.windowHandle();
    expect(await driver.executeAsync(invokeScript("overlay_open"))).toEqual({ ok: true, value: null });
    const overlay = await waitFor("the subtitle window's page", async () => (await driver.windowHandles()).find((h) => h !== main));

    const copies =
      "const area = document.createElement('textarea'); area.value = 'x'; document.body.append(area); area.select(); const done = document.execCommand('copy'); area.remove(); return done;";
    expect(await driver.execute<boolean>(copies)).toBe(true);

    await driver.switchToWindow(overlay);
    const refused = [
      ["shell_save_file", { title: "t", suggested_name: "a", choices: [{ label: "Text", extension: "txt", content: "x" }] }],
      ["shell_update_install", {}],
      ["shell_update_download", { on_event: { __channel: 1 } }],
      ["shell_http", { method: "GET", url: "http://127.0.0.1:8790/" }],
      ["shell_open_url", { url: "https://example.com/" }],
      ["audio_start", { source: "microphone", options: {}, pcm: { __channel: 1 }, events: { __channel: 2 } }],
      ["overlay_open", {}],
    ] as const;
    for (const [command, args] of refused) {
      const answer = await driver.executeAsync<{ ok: boolean; error?: string }>(invokeScript(command, args));
      expect(answer.ok, command).toBe(false);
      expect(answer.error, command).toContain("is not allowed in the window `overlay`");
    }
    // What its page does use still works.
    expect(await driver.executeAsync(invokeScript("shell_window", { label: "overlay", op: "exists" }))).toEqual({ ok: true, value: true });
    expect(await driver.execute<boolean>(copies)).toBe(false);
    await driver.switchToWindow(main);
  });
});

describe("the ardeno: link handler", () => {
  const ownEntry = (made: ProgramEnv) => join(made.env.XDG_DATA_HOME!, "applications", "app.ardeno.desktop.desktop");
  /** The desktop entry that opens ardeno: links now, or null. */
  const handler = async (environment: NodeJS.ProcessEnv) =>
    /^Default application for .x-scheme-handler\/ardeno.: (\S+)$/m.exec(
      (await run("gio", ["mime", "x-scheme-handler/ardeno"], { env: environment })).output,
    )?.[1] ?? null;

  it("is left alone by a copy in the build tree", async () => {
    const made = env({ XDG_DATA_DIRS: "/usr/share" });
    const program = launch(made.env);
    cleanups.push(() => program.stop());
    await mainShown();
    await sleep(REGISTRATION_GRACE_MS);
    expect(existsSync(ownEntry(made))).toBe(false);
    expect(await handler(made.env)).toBeNull();
  });

  it("is taken over by an installed copy only while it is not already that copy", async () => {
    const home = tempDir("ardeno-installed-");
    cleanups.push(home.remove);
    const made = env({
      HOME: home.path,
      XDG_DATA_HOME: join(home.path, ".local/share"),
      XDG_CONFIG_HOME: join(home.path, ".config"),
      XDG_DATA_DIRS: "/usr/share",
    });
    const installed = await run(join(repoRoot, "scripts/install"), [], { env: made.env, cwd: repoRoot });
    expect(installed.code, installed.output).toBe(0);
    const copy = join(home.path, ".local/bin/ardeno");
    const startCopy = async () => {
      const started = start(copy, [], { env: made.env });
      cleanups.push(() => started.stop());
      await mainShown();
      return started;
    };

    // The install made this copy the handler: it changes nothing.
    expect(await handler(made.env)).toBe("app.ardeno.desktop");
    const first = await startCopy();
    await sleep(REGISTRATION_GRACE_MS);
    expect(existsSync(ownEntry(made))).toBe(false);
    await first.stop();

    // Another program took the links over: the copy takes them back with an entry of its own.
    writeFileSync(
      join(made.env.XDG_DATA_HOME!, "applications", "org.example.Other.desktop"),
      "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=x-scheme-handler/ardeno;\n",
    );
    await run("xdg-mime", ["default", "org.example.Other.desktop", "x-scheme-handler/ardeno"], { env: made.env });
    expect(await handler(made.env)).toBe("org.example.Other.desktop");
    await startCopy();
    await waitFor("its own entry", () => (existsSync(ownEntry(made)) ? true : undefined), 15000, 100);
    // The version folder it runs from goes with the next update; the current link stays.
    const launcher = join(home.path, ".local/lib/ardeno/current/bin/ardeno");
    expect(readFileSync(ownEntry(made), "utf8")).toContain(`Exec="${launcher}" %u`);
    await waitFor(
      "the copy as the handler",
      async () => ((await handler(made.env)) === "app.ardeno.desktop.desktop" ? true : undefined),
      15000,
      100,
    );
  });
});

describe("a second copy with bytes that are not UTF-8", () => {
  it("from such a folder, with such a link, hands the link over replaced and ends neither copy", async () => {
    const made = env();
    const driver = await session(made);
    await driver.execute(`window.__seenLinks = []; const original = window.__ardenoReceive;
      window.__ardenoReceive = (kind, ...rest) => { if (kind === "event" && rest[0] === "deep-link://new-url") window.__seenLinks.push(rest[1]); return original && original(kind, ...rest); };`);
    const folder = tempDir("ardeno-odd-");
    cleanups.push(folder.remove);
    // A folder named in Latin-1 ("café") and a link ending in a byte that is no UTF-8.
    const copy = await run(
      "bash",
      [
        "-c",
        `d="$1/$(printf 'caf\\351')"; mkdir "$d" && cd "$d" && exec "$2" "$(printf 'ardeno://open\\377')"`,
        "odd",
        folder.path,
        executable,
      ],
      { env: made.env },
    );
    expect(copy.code, copy.output).toBe(0);
    const links = await waitFor("the link delivered", async () => {
      const seen = await driver.execute<string[][]>("return window.__seenLinks");
      return seen.length > 0 ? seen : undefined;
    });
    expect(links).toEqual([["ardeno://open\uFFFD"]]);
    expect(await driver.execute<boolean>("return !!document.querySelector('.start-button')")).toBe(true);
  });
});
