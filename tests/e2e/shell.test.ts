// The real executable under Xvfb: windows, single instance and deep links, the command channel.
import { createServer, type AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { executable, launch, programEnv, type ProgramEnv } from "./harness/program";
import { run, sleep, waitFor, type Owned } from "./harness/process";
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

function env(extra: NodeJS.ProcessEnv = {}): ProgramEnv {
  const made = programEnv(display.name, extra);
  cleanups.push(made.remove);
  return made;
}

function owned(program: Owned): Owned {
  cleanups.push(() => program.stop());
  return program;
}

async function session(made: ProgramEnv): Promise<WebDriverSession> {
  const opened = await WebDriverSession.open(made.env);
  cleanups.push(() => opened.close());
  // The page shows the main window once it has booted.
  await waitFor("main window shown", async () =>
    (await ardenoWindows(display.name)).find((w) => w.role === "main" && w.visible) ? true : undefined,
  );
  return opened;
}

async function windowsByRole(role: string) {
  return (await ardenoWindows(display.name)).filter((w) => w.role === role);
}

// Records every event the host delivers to the page, beside the page's own receiver.
const recordEvents = `
  const original = window.__ardenoReceive;
  window.__seenEvents = [];
  window.__ardenoReceive = (kind, ...rest) => {
    if (kind === "event") window.__seenEvents.push([rest[0], rest[1]]);
    return original && original(kind, ...rest);
  };`;

describe("start-up", () => {
  it("creates the main window hidden, shows it only when the page asks, and no overlay", async () => {
    const made = env();
    owned(launch(made.env));
    const first = await waitFor("main window created", async () => (await windowsByRole("main"))[0], 20000, 10);
    expect(first.visible).toBe(false);
    const shown = await waitFor("main window shown", async () => (await windowsByRole("main")).find((w) => w.visible));
    expect([shown.width, shown.height]).toEqual([960, 600]);
    expect(await windowsByRole("overlay")).toEqual([]);
  });

  it("asks for each of the main page's files once, the later parts included", async () => {
    const program = owned(launch(env({ ARDENO_START_TRACE: "1" }).env));
    // The page reports its marks once the later parts have loaded.
    await waitFor("the page's start marks", () => (program.output().includes("ardeno-page start marks") ? true : undefined), 20000);
    const asked = [...program.output().matchAll(/^ardeno-start \S+ asked (\S+)$/gm)].map((m) => m[1]!);
    expect(asked).toContain("/index.html");
    // Beside the entry: the first screen's own chunk and the controller's, loaded after the window is shown.
    expect(asked.filter((path) => path.endsWith(".js")).length).toBeGreaterThanOrEqual(3);
    expect(asked.filter((path, i) => asked.indexOf(path) !== i)).toEqual([]);
  });

  it.each([
    ["no display", { DISPLAY: "" }, "error while running Ardeno: cannot open the display"],
    [
      "an insecure speech address",
      { ARDENO_STT_URL: "ws://speech.example.com/x" },
      "error while running Ardeno: ARDENO_STT_URL must use wss",
    ],
  ])("stops with the fatal message when started with %s", async (_name, extra, message) => {
    const made = env(extra);
    const result = await run(executable, [], { env: made.env });
    expect(result.code).toBe(1);
    expect(result.output).toContain(message);
    expect(await windowsByRole("main")).toEqual([]);
  });
});

describe("second copy", () => {
  it("hands an ardeno: link to the running page, restores its window and ends with 0", async () => {
    const made = env();
    const driver = await session(made);
    await driver.execute(recordEvents);
    await driver.executeAsync(invokeScript("shell_window", { label: "main", op: "hide" }));
    await waitFor("main hidden", async () => ((await windowsByRole("main"))[0]?.visible === false ? true : undefined));
    const before = (await ardenoWindows(display.name)).length;

    const copies = [["ardeno://open"], ["ardeno://two", "ardeno://three"], ["https://example.com/"], ["ardeno://last"]];
    for (const args of copies) {
      const copy = await run(executable, args, { env: made.env });
      expect(copy.code, `copy with ${args.join(" ")}`).toBe(0);
    }
    const seen = await waitFor("links delivered", async () => {
      const events = await driver.execute<[string, unknown][]>("return window.__seenEvents");
      return events.filter(([name]) => name === "deep-link://new-url").length >= 2 ? events : undefined;
    });
    expect(seen.filter(([name]) => name === "deep-link://new-url").map(([, urls]) => urls)).toEqual([["ardeno://open"], ["ardeno://last"]]);
    const after = await ardenoWindows(display.name);
    expect(after.length).toBe(before);
    expect(after.find((w) => w.role === "main")?.visible).toBe(true);
  });

  it("gives the page the link the program was started with", async () => {
    const plain = await session(env());
    expect(await plain.executeAsync(invokeScript("shell_deep_links_current"))).toEqual({ ok: true, value: null });
    const linked = await WebDriverSession.open(env().env, ["ardeno://start?x=1"]);
    cleanups.push(() => linked.close());
    expect(await linked.executeAsync(invokeScript("shell_deep_links_current"))).toEqual({ ok: true, value: ["ardeno://start?x=1"] });
  });
});

describe("windows", () => {
  it("opens one overlay of 900×220 however often asked, and again after it was closed", async () => {
    const driver = await session(env());
    await driver.execute(recordEvents);
    for (let i = 0; i < 2; i++) expect(await driver.executeAsync(invokeScript("overlay_open"))).toEqual({ ok: true, value: null });
    const overlays = await waitFor("overlay", async () => {
      const found = await windowsByRole("overlay");
      return found.length && found.every((w) => w.visible) ? found : undefined;
    });
    expect(overlays.map((w) => [w.width, w.height])).toEqual([[900, 220]]);

    expect(await driver.executeAsync(invokeScript("shell_window", { label: "overlay", op: "close" }))).toEqual({ ok: true, value: null });
    await waitFor("overlay gone", async () => ((await windowsByRole("overlay")).length === 0 ? true : undefined));
    const events = await driver.execute<[string, unknown][]>("return window.__seenEvents");
    expect(events).toContainEqual(["window://destroyed", { label: "overlay" }]);

    await driver.executeAsync(invokeScript("overlay_open"));
    const again = await waitFor("overlay again", async () =>
      (await windowsByRole("overlay"))[0]?.visible ? await windowsByRole("overlay") : undefined,
    );
    expect(again.map((w) => [w.width, w.height])).toEqual([[900, 220]]);
  });

  it("keeps the minimum sizes when resized smaller", async () => {
    const driver = await session(env());
    await driver.executeAsync(invokeScript("overlay_open"));
    const xenv = { ...process.env, DISPLAY: display.name };
    for (const [role, min] of [
      ["main", [520, 360]],
      ["overlay", [420, 140]],
    ] as const) {
      const target = await waitFor(role, async () => (await windowsByRole(role)).find((w) => w.visible));
      await run("xdotool", ["windowsize", target.id, "200", "100"], { env: xenv });
      const settled = await waitFor(`${role} resized`, async () => {
        await sleep(300);
        return (await windowsByRole(role))[0];
      });
      expect(settled.width, role).toBeGreaterThanOrEqual(min[0]);
      expect(settled.height, role).toBeGreaterThanOrEqual(min[1]);
    }
  });

  it("ends the process when the last window closes", async () => {
    const driver = await session(env());
    await driver.executeAsync(invokeScript("overlay_open"));
    const main = await waitFor("main", async () => (await windowsByRole("main"))[0]);
    const xenv = { ...process.env, DISPLAY: display.name };
    const pid = Number((await run("xdotool", ["getwindowpid", main.id], { env: xenv })).output.trim());
    expect(pid).toBeGreaterThan(0);
    const alive = () => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    };
    await waitFor("overlay", async () => (await windowsByRole("overlay"))[0]);
    await driver.executeAsync(invokeScript("shell_window", { label: "overlay", op: "close" }));
    await waitFor("overlay gone", async () => ((await windowsByRole("overlay")).length === 0 ? true : undefined));
    expect(alive(), "the main window is still open").toBe(true);
    await driver.executeAsync(invokeScript("shell_window", { label: "main", op: "close" })).catch(() => undefined);
    await waitFor("process ended", () => (alive() ? undefined : true), 15000);
  });
});

describe("ending", () => {
  async function processOf(driver: WebDriverSession): Promise<() => boolean> {
    await driver.execute("return 0");
    const main = await waitFor("main", async () => (await windowsByRole("main"))[0]);
    const pid = Number((await run("xdotool", ["getwindowpid", main.id], { env: { ...process.env, DISPLAY: display.name } })).output.trim());
    expect(pid).toBeGreaterThan(0);
    return () => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    };
  }

  it("closing the main window ends the program, the overlay and a request still waiting for its answer", async () => {
    // A key service that accepts the request and never answers it.
    const silent = createServer(() => undefined);
    await new Promise<void>((resolve) => silent.listen(0, "127.0.0.1", resolve));
    cleanups.push(() => new Promise<void>((resolve) => silent.close(() => resolve())));
    let connections = 0;
    silent.on("connection", (socket) => {
      connections++;
      cleanups.push(() => {
        socket.destroy();
      });
    });
    const address = silent.address() as AddressInfo;
    const base = `http://127.0.0.1:${address.port}`;
    const driver = await session(env({ ARDENO_SERVICE_URL: base }));
    const alive = await processOf(driver);
    await driver.executeAsync(invokeScript("overlay_open"));
    await waitFor("overlay", async () => (await windowsByRole("overlay")).find((w) => w.visible));
    await driver.execute(
      `window.webkit.messageHandlers.ardeno.postMessage(${JSON.stringify({ cmd: "shell_http", args: { method: "GET", url: `${base}/v1/hang` } })}).catch(() => {})`,
    );
    await waitFor("the request reached the service", () => (connections > 0 ? true : undefined));
    await driver.executeAsync(invokeScript("shell_window", { label: "main", op: "close" })).catch(() => undefined);
    await waitFor("process ended", () => (alive() ? undefined : true), 10000);
    expect(await windowsByRole("overlay")).toEqual([]);
  });
});

describe("command channel", () => {
  it("answers commands, names bad arguments and refuses unknown commands", async () => {
    const driver = await session(env());
    const cases: [string, Record<string, unknown>, unknown][] = [
      // build/ardeno is built without an update key (and sits in the build tree).
      ["install_kind", {}, { ok: false, error: "development build (no update key)" }],
      ["package_family_name", {}, { ok: true, value: null }],
      ["dev_log", { line: "x".repeat(100000), extra: 1 }, { ok: true, value: null }],
      ["dev_log", {}, { ok: false, error: "invalid argument `line` for command `dev_log`: missing required key" }],
      ["dev_log", { line: 5 }, { ok: false, error: "invalid argument `line` for command `dev_log`: expected a string, got a number" }],
      ["no_such_command", {}, { ok: false, error: "not found" }],
      ["audio_start", { options: {} }, { ok: false, error: "invalid argument `source` for command `audio_start`: missing required key" }],
      ["audio_stop", { id: 99 }, { ok: true, value: null }],
    ];
    for (const [command, args, expected] of cases) {
      expect(await driver.executeAsync(invokeScript(command, args)), command).toEqual(expected);
    }
  });

  it("serves every page with the content security policy built from the speech addresses", async () => {
    const driver = await session(
      env({ ARDENO_STT_URL: "ws://127.0.0.1:8790/transcribe-websocket", ARDENO_TTS_URL: "wss://tts.example.com/tts-websocket" }),
    );
    const policy = await driver.executeAsync<string[]>(
      "return Promise.all(['index.html', 'overlay.html'].map(async (p) => (await fetch(p)).headers.get('content-security-policy')))",
    );
    const expected =
      "base-uri 'none'; connect-src 'self' ipc: ardeno-ui://app ws://127.0.0.1:8790 wss://tts.example.com; default-src 'self'; " +
      "font-src 'self'; frame-ancestors 'none'; img-src 'self' data:; object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'";
    expect(policy).toEqual([expected, expected]);
  });

  it("refuses commands from pages that are not its own", async () => {
    const driver = await session(env());
    await driver.navigate("about:blank");
    const result = await driver.executeAsync<{ ok: boolean; error?: string }>(invokeScript("install_kind"));
    expect(result.ok).toBe(false);
    expect(await driver.execute("return typeof window.__ARDENO__")).toBe("undefined");
  });

  it("keeps timers at full rate while the main window is hidden", async () => {
    const driver = await session(env());
    await driver.execute("window.__ticks = 0; setInterval(() => window.__ticks++, 50)");
    await driver.executeAsync(invokeScript("shell_window", { label: "main", op: "hide" }));
    const start = await driver.execute<number>("return window.__ticks");
    await sleep(4000);
    const ticks = (await driver.execute<number>("return window.__ticks")) - start;
    // 80 at full rate; a throttled page manages about one a second.
    expect(ticks).toBeGreaterThan(30);
  });

  it("refuses to be driven without the automation flag", async () => {
    await expect(WebDriverSession.open(env().env, [], false)).rejects.toThrow(/session/i);
  });

  it("gives the page the system's languages and its OS facts at once", async () => {
    const driver = await session(env({ LANGUAGE: "de:fr", LANG: "de_DE.UTF-8" }));
    const facts = await driver.execute<{
      languages: string[];
      init: { os: { platform: string }; app: { version: string }; languages: string[] };
    }>("return { languages: navigator.languages, init: window.__ARDENO__ }");
    // WebKit exposes only the first language to navigator.languages; the whole list comes with the init facts.
    expect(facts.languages.map((l) => l.toLowerCase())).toEqual(["de"]);
    expect(facts.init.languages).toEqual(["de", "fr", "de-DE"]);
    expect(facts.init.os.platform).toBe("linux");
    expect(facts.init.app.version).toBe("0.5.0");
  });
});
