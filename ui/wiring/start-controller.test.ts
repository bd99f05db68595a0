// Tests of start-up, the start procedure with the session lock, and the actions.
import { describe, expect, it } from "vitest";
import type { SessionControllerDeps } from "../engine/session";
import { FakeLocks } from "../testing/fake-locks";
import { FakeShell, settle } from "../testing/fake-shell";
import { ManualClock } from "../testing/manual-clock";
import { MemoryStorage } from "../testing/memory-storage";
import { createHostBridge, type HostBridge } from "../host/bridge";
import { HostError } from "../host/host-error";
import { addNotice, type Notice } from "../state/notices";
import { acquireSessionLock, SESSION_LOCK_NAME } from "../host/session-lock";
import { SETTINGS_KEY, webSettingsStorage } from "../host/settings-storage";
import { createAppStore, type AppState, type AppStore } from "../state/state";
import { loadTranslator } from "../i18n/translator";
import type { ChoicePatch, SessionPart } from "./main-actions";
import { startController, type ControllerEnv } from "./start-controller";
import { FakeAudioContext } from "../readaloud/testing/fake-audio";
import { FakeTextSockets, floatAudio } from "../readaloud/testing/fake-text-socket";
import { FIRST_CHECK_DELAY_MS } from "../updates/update-manager";
import type { TextConversion } from "../zh/traditional-display";

const CHOOSE_FIRST: Notice = { id: "session", level: "warning", key: "notice.chooseFirst" };

/** A session controller that records what it is asked and starts or refuses on command. */
class FakeSession implements SessionPart {
  active = false;
  refuse = false;
  readonly calls: string[] = [];
  readonly chosen: ChoicePatch[] = [];
  /** The notices present when `start` was called. */
  noticesAtStart: readonly Notice[] = [];
  private finishStart: (() => void) | null = null;
  holdStart = false;

  constructor(readonly deps: SessionControllerDeps) {}

  isActive(): boolean {
    return this.active;
  }

  async start(): Promise<void> {
    // Like the real controller: a start during a stop waits for the old session to end.
    if (this.ending) await this.ending;
    this.calls.push("start");
    this.noticesAtStart = this.deps.store.get().notices;
    if (this.refuse) {
      addNotice(this.deps.store, CHOOSE_FIRST);
      return Promise.resolve();
    }
    this.active = true;
    if (!this.holdStart) return Promise.resolve();
    return new Promise((resolve) => {
      this.finishStart = resolve;
    });
  }

  /** Lets a held start finish, as a failed start does: inactive, then resolved. */
  failHeldStart(): void {
    this.active = false;
    this.deps.onEnded();
    this.finishStart?.();
  }

  /** When set, a stop leaves the session stopping until `finishStop`, as a draining one does. */
  holdStop = false;
  private ending: Promise<void> | null = null;
  private finishEnding: (() => void) | null = null;

  async stop(): Promise<void> {
    this.calls.push("stop");
    if (!this.active) return this.ending ?? undefined;
    this.active = false;
    if (this.holdStop) {
      this.ending = new Promise((resolve) => (this.finishEnding = resolve));
      await this.ending;
      this.ending = null;
    }
    this.deps.onEnded();
  }

  /** Ends a held stop; a start that waited for it then goes on. */
  finishStop(): void {
    this.finishEnding?.();
  }

  async choose(patch: ChoicePatch): Promise<void> {
    this.chosen.push(patch);
    this.deps.store.update(patch);
  }
}

interface Setup {
  store: AppStore;
  shell: FakeShell;
  storage: MemoryStorage;
  locks: FakeLocks;
  clock: ManualClock;
  session: () => FakeSession;
  reloads: number[];
  clipboard: string[];
  /** The audio output, once read-aloud's sink has asked for it. */
  audio: FakeAudioContext[];
  textSockets: FakeTextSockets;
  env: ControllerEnv;
}

/** The key service's answer granting one key. */
const KEY_GRANTED = { status: 200, headers: {}, body: '{"api_key":"tts-key","expires_at":"2099-01-01T00:00:00Z"}' };

function setup(
  options: {
    stored?: Record<string, unknown>;
    languages?: string[];
    loadDisplayConverter?: () => Promise<TextConversion>;
    bridge?: (bridge: HostBridge) => HostBridge;
    storage?: MemoryStorage;
    os?: Partial<FakeShell["os"]>;
    /** Use the real SessionController instead of the recording fake. */
    realSession?: boolean;
  } = {},
): Setup {
  const store = createAppStore();
  const shell = new FakeShell()
    .handle("desktop_settings_pages", () => ({ sound: true, microphone_privacy: true }))
    .handle("audio_apps_watch", () => 1)
    .handle("shortcuts_apply", (args) => ({
      backend: "x11",
      bindings: (args.bindings as { id: string }[]).map(({ id }) => ({ id, state: args.enabled ? "active" : "off" })),
    }));
  shell.os = { ...shell.os, ...options.os };
  const storage = options.storage ?? new MemoryStorage(options.stored ? { [SETTINGS_KEY]: JSON.stringify(options.stored) } : {});
  const locks = new FakeLocks();
  const clock = new ManualClock();
  const reloads: number[] = [];
  const clipboard: string[] = [];
  const audio: FakeAudioContext[] = [];
  const textSockets = new FakeTextSockets();
  let session: FakeSession | null = null;
  const bridge = createHostBridge({ shell, settings: webSettingsStorage(() => storage) });
  const env: ControllerEnv = {
    bridge: options.bridge ? options.bridge(bridge) : bridge,
    shell,
    timers: clock,
    systemLanguages: options.languages ?? ["en-US"],
    loadTranslator: (locale) => loadTranslator(locale),
    openSocket: () => {
      throw new Error("no sockets in these tests");
    },
    openTextSocket: textSockets.open,
    serviceBaseUrl: "http://127.0.0.1:7700",
    acquireSessionLock: () => acquireSessionLock(SESSION_LOCK_NAME, locks),
    writeClipboard: async (text) => void clipboard.push(text),
    reloadPage: () => void reloads.push(clock.now()),
    audioOutput: () => {
      const context = new FakeAudioContext();
      audio.push(context);
      return context;
    },
    loadDisplayConverter: options.loadDisplayConverter ?? (() => Promise.reject(new Error("no converter in these tests"))),
    ...(options.realSession ? {} : { createSession: (deps: SessionControllerDeps) => (session = new FakeSession(deps)) }),
  };
  return {
    store,
    shell,
    storage,
    locks,
    clock,
    session: () => session!,
    reloads,
    clipboard,
    audio,
    textSockets,
    env,
  };
}

async function started(s: Setup) {
  const result = await startController(s.store, s.env);
  await settle();
  return result;
}

const lockHeld = (s: Setup) => s.locks.held.has(SESSION_LOCK_NAME);

describe("start-up", () => {
  it("with nothing stored and the system languages fr-CA, en-US: French UI, target fr, source room", async () => {
    const s = setup({ languages: ["fr-CA", "en-US"] });
    const { translator, log } = await started(s);
    expect(translator.locale).toBe("fr");
    const state = s.store.get();
    expect([state.source, state.target, state.spoken, state.version]).toEqual(["room", "fr", null, "0.5.0"]);
    expect(log.lines()).toEqual(["2025-01-31T09:05:07.123Z Ardeno 0.5.0 (linux) on linux 12 x86_64, UI fr"]);
  });

  it.each([
    ["windows", "windows"],
    ["linux", "linux"],
    ["darwin", "windows"],
  ])("names the edition from the platform %s: %s", async (platform, edition) => {
    const s = setup({ os: { platform, version: "10.0.22631", arch: "aarch64" } });
    const { log } = await started(s);
    const family = platform === "darwin" ? "macos" : platform;
    expect(log.lines()[0]).toMatch(new RegExp(` Ardeno 0\\.5\\.0 \\(${edition}\\) on ${family} 10\\.0\\.22631 aarch64, UI en$`));
  });

  it("copies the saved choices into the store and keeps unknown keys on every save", async () => {
    const s = setup({
      stored: { source: "both", target: "ja", spoken: "ko", fontSize: "large", showOriginal: false, extra: 7 },
    });
    const { actions } = await started(s);
    const state = s.store.get();
    expect([state.source, state.target, state.spoken, state.fontSize, state.showOriginal]).toEqual(["both", "ja", "ko", "large", false]);
    actions.setFontSize("small");
    expect(s.store.get().fontSize).toBe("small");
    expect(s.storage.json(SETTINGS_KEY)).toEqual({
      source: "both",
      target: "ja",
      spoken: "ko",
      fontSize: "small",
      showOriginal: false,
      extra: 7,
    });
  });

  it("fails when the program version cannot be read", async () => {
    const s = setup({
      bridge: (bridge) => ({ ...bridge, appVersion: () => Promise.reject(new HostError("no version")) }),
    });
    await expect(startController(s.store, s.env)).rejects.toThrow("no version");
  });

  it("shows the main window only when ready is run", async () => {
    const s = setup();
    const { ready } = await started(s);
    expect(s.shell.windowOps).toEqual([]);
    await ready();
    expect(s.shell.windowOps).toEqual(["show main"]);
  });
});

describe("start procedure and the session lock", () => {
  it("holds the lock exactly while a session starts or runs", async () => {
    const s = setup();
    const { actions } = await started(s);
    s.session().holdStart = true;
    actions.start();
    await settle();
    expect(lockHeld(s)).toBe(true);
    actions.start(); // pressed again while starting: no second lock, no second start
    await settle();
    expect(s.session().calls).toEqual(["start"]);
    expect(s.locks.log).toEqual(["grant ardeno-session"]);

    s.session().failHeldStart();
    await settle();
    expect(lockHeld(s)).toBe(false);

    s.session().holdStart = false;
    actions.start();
    await settle();
    expect(lockHeld(s)).toBe(true);
    actions.stop();
    await settle();
    expect(lockHeld(s)).toBe(false);
    expect(s.locks.log).toEqual(["grant ardeno-session", "release ardeno-session", "grant ardeno-session", "release ardeno-session"]);
  });

  it("keeps the lock for a start pressed while the previous session is still stopping", async () => {
    const s = setup();
    const { actions } = await started(s);
    actions.start();
    await settle();
    s.session().holdStop = true;
    actions.stop();
    await settle();
    actions.start(); // the old session's end comes after this start took the lock
    s.session().finishStop();
    await settle();
    expect(s.session().calls).toEqual(["start", "stop", "start"]);
    expect(s.session().isActive()).toBe(true);
    expect(lockHeld(s)).toBe(true);
    s.session().holdStop = false;
    actions.stop();
    await settle();
    expect(lockHeld(s)).toBe(false);
  });

  it("leaves no lock held when the controller refuses to start", async () => {
    const s = setup();
    const { actions } = await started(s);
    s.session().refuse = true;
    actions.start();
    await settle();
    expect(s.store.get().notices.map((n) => n.key)).toEqual(["notice.chooseFirst"]);
    expect(lockHeld(s)).toBe(false);
    expect(s.locks.waiting).toEqual([]);
  });

  it("with the real session controller, a start without a target shows the notice and holds no lock", async () => {
    const s = setup({ realSession: true });
    const { actions } = await started(s);
    s.store.update({ target: null });
    actions.start();
    await settle(10);
    expect(s.store.get().notices.map((n) => [n.key, n.level])).toEqual([["notice.chooseFirst", "warning"]]);
    expect(s.store.get().session.kind).toBe("idle");
    expect(lockHeld(s)).toBe(false);
    expect(s.locks.log.filter((l) => l.startsWith("grant")).length).toBe(s.locks.log.filter((l) => l.startsWith("release")).length);
  });

  it("unlocks playback inside the click, before the session starts", async () => {
    const order: string[] = [];
    const s = setup();
    const { actions } = await started(s);
    const session = s.session();
    const start = session.start.bind(session);
    session.start = () => {
      order.push(`start, audio resumed ${s.audio.map((a) => a.resumeCalls).join()}`);
      return start();
    };
    actions.start();
    expect(order).toEqual(["start, audio resumed 1"]);
  });

  it("retry removes the session notice before starting again", async () => {
    const s = setup();
    const { actions } = await started(s);
    addNotice(s.store, { id: "session", level: "error", key: "notice.audioFailed", action: "retry" });
    addNotice(s.store, { id: "idle", level: "info", key: "notice.idleStopped" });
    actions.runNoticeAction("retry");
    expect(s.session().calls).toEqual(["start"]);
    expect(s.session().noticesAtStart.map((n) => n.id)).toEqual(["idle"]);
  });

  it("at every session end stops read-aloud, releases the lock and runs an update check that waited", async () => {
    const s = setup({ stored: { readAloud: true, target: "de", source: "computer" } });
    s.shell.handle("install_kind", () => "installed");
    s.shell.httpHandler = () => KEY_GRANTED;
    const result = await started(s);
    await result.ready();
    result.afterShown?.();
    await settle();
    const { actions } = result;
    actions.start();
    await settle();

    // Read-aloud takes the session's rows, and its speech closes the echo gate.
    s.session().deps.onRows?.([{ id: "r1", lane: "system", original: "Hello.", translation: "Hallo.", target: "de" }]);
    await settle(10);
    const socket = s.textSockets.last();
    socket.acceptOpen();
    expect(s.session().deps.echoGate?.()).toBe(false);
    socket.push({ stream_id: "utt-1", audio: floatAudio([0.5]) });
    expect(s.session().deps.echoGate?.()).toBe(true);

    // The first update check falls due while listening and waits for the session's end.
    s.shell.updateOffer = null;
    s.clock.advance(FIRST_CHECK_DELAY_MS);
    await settle();
    expect(s.shell.updaterCalls).toEqual([]);

    actions.stop();
    await settle(10);
    expect(socket.closedBy).toBe("client");
    expect(s.shell.updaterCalls).toHaveLength(1);
    expect(s.store.get().update.phase).toBe("upToDate");
    expect(lockHeld(s)).toBe(false);
  });
});

describe("actions", () => {
  it("persists each choice, then hands it to the session controller", async () => {
    const s = setup({ stored: { target: "en" } });
    const { actions } = await started(s);
    actions.setSource("computer");
    actions.setTarget("de");
    actions.setSpoken(null);
    actions.setMicrophone("usb-1");
    actions.setForceEndpointLoopback(true);
    expect(s.session().chosen).toEqual([
      { source: "computer" },
      { target: "de" },
      { spoken: null },
      { microphoneId: "usb-1" },
      { forceEndpointLoopback: true },
    ]);
    expect(s.storage.json(SETTINGS_KEY)).toEqual({
      target: "de",
      source: "computer",
      spoken: null,
      microphoneId: "usb-1",
      forceEndpointLoopback: true,
    });
  });

  it.each<[string, (a: Awaited<ReturnType<typeof startController>>["actions"]) => void, Partial<AppState>]>([
    ["setShowOriginal", (a) => a.setShowOriginal(false), { showOriginal: false }],
    ["setFontSize", (a) => a.setFontSize("large"), { fontSize: "large" }],
    ["setVoice", (a) => a.setVoice("Mina"), { voice: "Mina" }],
    ["setSpeechPace", (a) => a.setSpeechPace("fastest"), { speechPace: "fastest" }],
  ])("%s writes the store and saves the key", async (_name, act, expected) => {
    const s = setup();
    const { actions } = await started(s);
    act(actions);
    expect(s.store.get()).toMatchObject(expected);
    expect(s.storage.json(SETTINGS_KEY)).toEqual(expected);
  });

  it("setUiLocale saves the locale and reloads; the next start-up speaks German", async () => {
    const s = setup();
    const { actions } = await started(s);
    actions.setUiLocale("de");
    expect(s.storage.json(SETTINGS_KEY)).toEqual({ uiLocale: "de" });
    expect(s.reloads).toHaveLength(1);

    const again = setup({ storage: s.storage });
    const { translator, log } = await started(again);
    expect(translator.locale).toBe("de");
    expect(translator.t("action.start")).not.toBe("Start Listening");
    expect(log.lines()[0]).toMatch(/, UI de$/);
  });

  it("the picker's app list follows what the host sends, leaving out entries that are not apps; setCaptureApp saves the choice", async () => {
    const s = setup();
    const { actions } = await started(s);
    const watch = s.shell.calls.find((call) => call.command === "audio_apps_watch")!;
    const apps = s.shell.channel(watch.args.apps);
    const firefox = { name: "Firefox", binary: "firefox", icon: "data:image/png;base64,AAAA" };
    apps.send([firefox, { name: "", binary: null, icon: null }, { name: "Music", binary: 3, icon: null }, "x"]);
    expect(s.store.get().apps).toEqual([firefox]);
    apps.send([]);
    expect(s.store.get().apps).toEqual([]);
    actions.setCaptureApp({ name: "Firefox", binary: "firefox" });
    expect(s.store.get().captureApp).toEqual({ name: "Firefox", binary: "firefox" });
    expect(s.storage.json(SETTINGS_KEY)).toMatchObject({ captureApp: { name: "Firefox", binary: "firefox" } });
  });

  it("an app list the host cannot give is logged once and leaves the picker with all computer audio only", async () => {
    const s = setup();
    s.shell.handle("audio_apps_watch", () => {
      throw new Error("no sound server");
    });
    const { log } = await started(s);
    await settle(10);
    expect(s.store.get().apps).toEqual([]);
    expect(log.lines().filter((line) => line.includes("app list"))).toEqual([
      `2025-01-31T09:05:07.123Z app list unavailable: no sound server`,
    ]);
  });

  it("refreshMicrophones lists the host's microphones, or an empty list and one log line", async () => {
    const s = setup();
    const { actions, log } = await started(s);
    s.shell.handle("audio_microphones", () => [
      { id: "a", name: "Desk Mic", is_default: false },
      { id: "b", name: "Headset", is_default: true },
    ]);
    actions.refreshMicrophones();
    await settle(10);
    expect(s.store.get().microphones).toEqual([
      { id: "a", name: "Desk Mic", isDefault: false },
      { id: "b", name: "Headset", isDefault: true },
    ]);

    s.shell.handle("audio_microphones", () => {
      throw new Error("no audio service");
    });
    actions.refreshMicrophones();
    await settle(10);
    expect(s.store.get().microphones).toEqual([]);
    expect(log.lines().slice(1)).toEqual([`2025-01-31T09:05:07.123Z microphone list unavailable: no audio service`]);
  });

  it.each([
    ["openMicrophonePrivacy", "ms-settings:privacy-microphone"],
    ["openSoundSettings", "ms-settings:sound"],
  ] as const)("%s opens %s through the host, logging a refusal", async (action, url) => {
    const s = setup();
    const { actions, log } = await started(s);
    actions.runNoticeAction(action);
    await settle();
    expect(s.shell.openedUrls).toEqual([url]);
    s.shell.openUrlFailure = new Error("not allowed");
    actions.runNoticeAction(action);
    await settle();
    expect(
      log
        .lines()
        .slice(1)
        .map((l) => l.slice(25)),
    ).toEqual(["open url failed: not allowed"]);
  });

  it.each([
    [{ sound: true, microphone_privacy: false }, [true, false, true]],
    [{ sound: false, microphone_privacy: true }, [false, true, true]],
    [new Error("not found"), [true, true, true]],
  ] as const)("offers the settings actions the desktop's panels allow (%o)", async (answer, expected) => {
    const s = setup();
    s.shell.handle("desktop_settings_pages", () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const { actions } = await started(s);
    expect((["openSoundSettings", "openMicrophonePrivacy", "retry"] as const).map((a) => actions.noticeActionOffered?.(a))).toEqual(
      expected,
    );
  });

  it("after a page that crashed, says so once in plain words; an ordinary start says nothing", async () => {
    const plain = setup();
    await started(plain);
    expect(plain.store.get().notices).toEqual([]);
    const s = setup({ languages: ["de-DE"] });
    s.shell.afterCrash = true;
    const { translator } = await started(s);
    expect(s.store.get().notices).toEqual([{ id: "pageCrashed", level: "warning", key: "notice.pageCrashed" }]);
    expect(translator.t("notice.pageCrashed")).toContain("neu geladen");
  });

  it("takes the desktop's panels from the start record without asking the host", async () => {
    const s = setup();
    s.shell.settingsPages = { sound: false, microphone_privacy: true };
    const { actions } = await started(s);
    expect((["openSoundSettings", "openMicrophonePrivacy"] as const).map((a) => actions.noticeActionOffered?.(a))).toEqual([false, true]);
    expect(s.shell.calls.map((c) => c.command)).not.toContain("desktop_settings_pages");
  });

  it("copyDiagnostics puts every log line on the clipboard, joined by line feeds", async () => {
    const s = setup();
    const { actions, log } = await started(s);
    log.log("second");
    await actions.copyDiagnostics();
    expect(s.clipboard).toEqual([log.lines().join("\n")]);
    expect(s.clipboard[0]!.split("\n")).toHaveLength(2);
  });

  it("setReadAloud unlocks playback when turned on, switches read-aloud and saves the switch", async () => {
    const s = setup();
    const { actions } = await started(s);
    actions.setReadAloud(true);
    expect(s.audio.map((a) => a.resumeCalls)).toEqual([1]);
    expect(s.store.get().readAloud).toBe(true);
    actions.setReadAloud(false);
    expect(s.audio.map((a) => a.resumeCalls)).toEqual([1]);
    expect(s.store.get().readAloud).toBe(false);
    expect(s.storage.json(SETTINGS_KEY)).toEqual({ readAloud: false });
  });

  it("a saved voice survives and a key refusal turns only the switch off", async () => {
    const s = setup({ stored: { readAloud: true, voice: "Oliver", target: "de", source: "computer" } });
    s.shell.httpHandler = () => ({ status: 429, headers: {}, body: '{"error":"rate_limited","message":"slow down"}' });
    await started(s);
    expect(s.store.get()).toMatchObject({ readAloud: true, voice: "Oliver" });
    s.session().deps.onRows?.([{ id: "r1", lane: "system", original: "Hello.", translation: "Hallo.", target: "de" }]);
    await settle();
    await settle();
    const body = JSON.parse(s.shell.httpRequests.at(-1)!.body!) as Record<string, unknown>;
    expect(body).toMatchObject({ lane: "tts", scene: "other" });
    expect(s.store.get().readAloud).toBe(false);
    expect(s.store.get().notices.map((n) => n.id)).toEqual(["readAloud"]);
    expect(s.storage.json(SETTINGS_KEY)).toMatchObject({ readAloud: true });
  });

  it("settings, notices and the subtitle window", async () => {
    const s = setup();
    const { actions } = await started(s);
    actions.openSettings(true);
    expect(s.store.get().settingsOpen).toBe(true);
    addNotice(s.store, CHOOSE_FIRST);
    actions.dismissNotice("session");
    expect(s.store.get().notices).toEqual([]);
    actions.toggleOverlay();
    await settle();
    expect(s.shell.commands("overlay_open")).toHaveLength(1);
  });
});

describe("global shortcuts", () => {
  it("hands the saved choice to the host at start, off until the user turns them on, with the actions named in the interface language", async () => {
    const s = setup({ stored: { uiLocale: "de", shortcutKeys: { listen: "Ctrl+F9" } } });
    const { actions } = await started(s);
    const first = s.shell.commands("shortcuts_apply")[0] as {
      enabled: boolean;
      bindings: { id: string; accelerator: string; description: string }[];
    };
    expect(first.enabled).toBe(false);
    expect(first.bindings.map((b) => [b.id, b.accelerator])).toEqual([
      ["listen", "Ctrl+F9"],
      ["overlay", "Ctrl+Alt+Shift+W"],
      ["lock", "Ctrl+Alt+Shift+K"],
      ["readAloud", "Ctrl+Alt+Shift+A"],
    ]);
    expect(first.bindings[0]!.description).toBe("Zuhören starten oder beenden");
    expect(s.store.get().shortcutStatus).toEqual({
      backend: "keyGrabs",
      reason: null,
      bindings: expect.objectContaining({ listen: { state: "off", trigger: null } }),
    });

    actions.setShortcutsEnabled(true);
    actions.setShortcut("lock", "Ctrl+Alt+L");
    await settle();
    expect(
      s.shell
        .commands("shortcuts_apply")
        .slice(1)
        .map((c) => c.enabled),
    ).toEqual([true, true]);
    expect(s.storage.json(SETTINGS_KEY)).toMatchObject({
      shortcutsEnabled: true,
      shortcutKeys: { listen: "Ctrl+F9", overlay: "Ctrl+Alt+Shift+W", lock: "Ctrl+Alt+L", readAloud: "Ctrl+Alt+Shift+A" },
    });
    expect(s.store.get().shortcutStatus?.bindings.lock).toEqual({ state: "active", trigger: null });
  });

  it("runs what the toolbar's buttons run for each press, and ignores presses while shortcuts are off", async () => {
    const s = setup({ stored: { shortcutsEnabled: true, source: "room", target: "de" } });
    await started(s);
    const press = async (id: string) => {
      s.shell.fire("shortcuts://activated", { id });
      await settle();
    };
    await press("listen");
    expect(s.session().calls).toEqual(["start"]);
    s.store.update({ session: { kind: "live", startedAtMs: 0, heardAudio: false } });
    await press("listen");
    expect(s.session().calls).toEqual(["start", "stop"]);
    await press("lock");
    await press("readAloud");
    expect([s.store.get().overlayLocked, s.store.get().readAloud]).toEqual([true, true]);
    await press("overlay");
    expect(s.shell.commands("overlay_open")).toHaveLength(1);
    await press("nonsense");
    s.store.update({ shortcuts: { ...s.store.get().shortcuts, enabled: false } });
    await press("lock");
    expect(s.store.get().overlayLocked).toBe(true);
  });
});

describe("deep links", () => {
  it("ardeno://open and every other link leave the store alone", async () => {
    const s = setup();
    s.shell.startLinks = ["ardeno://open"];
    await started(s);
    expect(s.shell.deepLinkSubscribers).toBe(1);
    const before = s.store.get();
    let updates = 0;
    s.store.subscribe(() => updates++);
    s.shell.openLinks(["ardeno://open", "ardeno:open", "https://example.com/", "ardeno://settings"]);
    await settle();
    expect(updates).toBe(0);
    expect(s.store.get()).toBe(before);
  });

  it("a failing subscription is logged and start-up goes on", async () => {
    const s = setup();
    s.shell.startLinks = new Error("deep links are off");
    const { log } = await started(s);
    expect(
      log
        .lines()
        .slice(1)
        .map((l) => l.slice(25)),
    ).toEqual(["deep links unavailable: deep links are off"]);
  });
});

describe("Traditional Chinese display", () => {
  const zhHant = { stored: { uiLocale: "zh-Hant", target: "zh-Hans" } };

  /** A converter load the test finishes by hand, counting the loads asked for. */
  function heldLoad() {
    const load = { calls: 0, finish: (_converter: TextConversion) => {}, fail: (_error: unknown) => {} };
    const loadDisplayConverter = () => {
      load.calls++;
      return new Promise<TextConversion>((resolve, reject) => {
        load.finish = resolve;
        load.fail = reject;
      });
    };
    return { load, loadDisplayConverter };
  }
  const later = (log: { lines(): readonly string[] }) =>
    log
      .lines()
      .slice(1)
      .map((l) => l.slice(25));

  it("starts loading once the window is shown, and converts only once loaded and only translations into zh-Hans", async () => {
    const { load, loadDisplayConverter } = heldLoad();
    const s = setup({ ...zhHant, loadDisplayConverter });
    const { ready } = await started(s);
    expect(load.calls).toBe(0);
    await ready();
    expect(load.calls).toBe(1);
    const display = s.session().deps.displayTranslation!;
    expect(display("汉语", "zh-Hans")).toBe("汉语");
    load.finish((text) => text.replace("汉语", "漢語"));
    await settle();
    expect(display("汉语", "zh-Hans")).toBe("漢語");
    // A conversation's lanes translate into different languages: each row is converted by its own.
    expect(display("汉语", "ja")).toBe("汉语");
    expect(display("汉语", "zh-Hans")).toBe("漢語");
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["a saved zh on a zh-TW system", { uiLocale: "zh" }, ["zh-TW"]],
    ["a saved en on a zh-TW system", { uiLocale: "en" }, ["zh-TW"]],
    ["a zh-CN system", {}, ["zh-CN"]],
    ["a ja-JP system", { target: "zh-Hans" }, ["ja-JP"]],
  ])("is never loaded for %s", async (_, stored, languages) => {
    const { load, loadDisplayConverter } = heldLoad();
    const s = setup({ stored, languages, loadDisplayConverter });
    const { ready, log, locale } = await started(s);
    await ready();
    expect(locale).not.toBe("zh-Hant");
    expect(s.store.get().target).toBe("zh-Hans");
    expect(load.calls).toBe(0);
    expect(s.session().deps.displayTranslation!("汉语", "zh-Hans")).toBe("汉语");
    expect(later(log)).toEqual([]);
  });

  it("follows a Traditional Chinese system when nothing is saved", async () => {
    const { load, loadDisplayConverter } = heldLoad();
    const s = setup({ languages: ["zh-TW"], loadDisplayConverter });
    const { ready } = await started(s);
    await ready();
    expect(s.store.get().target).toBe("zh-Hans");
    expect(load.calls).toBe(1);
  });

  it("logs a converter that cannot load once and never converts in this run", async () => {
    const { load, loadDisplayConverter } = heldLoad();
    const s = setup({ ...zhHant, loadDisplayConverter });
    const { ready, log } = await started(s);
    await ready();
    load.fail(new TypeError("no dictionary"));
    await settle();
    expect(later(log)).toEqual(["traditional display unavailable: TypeError: no dictionary"]);
    expect(s.session().deps.displayTranslation!("汉语", "zh-Hans")).toBe("汉语");
    expect(load.calls).toBe(1);
  });
});

describe("on the local speech engine", () => {
  function local(stored: Record<string, unknown>) {
    const s = setup({ stored });
    s.shell.config = { ...s.shell.config, speech_engine: "local", offline_targets: ["es"] };
    return s;
  }

  it("says once that a target it cannot translate shows the original only, and starts anyway", async () => {
    const s = local({ target: "ja", source: "room" });
    const { actions } = await started(s);
    actions.start();
    await settle();
    expect(s.session().calls).toEqual(["start"]);
    expect(s.store.get().notices.map((n) => [n.key, n.level])).toEqual([["notice.offlineNoTranslation", "info"]]);
    await s.session().stop();
    s.store.update({ notices: [] });
    actions.start();
    await settle();
    expect(s.session().calls).toEqual(["start", "stop", "start"]);
    expect(s.store.get().notices).toEqual([]);
  });

  it("does not start for speech other than English", async () => {
    const s = local({ target: "es", spoken: "fr", source: "room" });
    const { actions } = await started(s);
    actions.start();
    await settle();
    expect(s.session().calls).toEqual([]);
    expect(s.store.get().notices.map((n) => n.key)).toEqual(["notice.offlineEnglishOnly"]);
    expect(lockHeld(s)).toBe(false);
  });

  it.each<[string, Record<string, unknown>, string[], string[]]>([
    // My side is English there, whatever was saved as spoken or as my language.
    ["a conversation into a language it translates", { theirLanguage: "es", target: "de", spoken: "fr" }, ["start"], []],
    [
      "a conversation into a language it cannot translate",
      { theirLanguage: "ja", target: "es" },
      ["start"],
      ["notice.offlineNoTranslation"],
    ],
  ])("checks %s against their language", async (_, stored, calls, notices) => {
    const s = local({ ...stored, conversation: true, source: "room" });
    const { actions } = await started(s);
    actions.start();
    await settle();
    expect(s.session().calls).toEqual(calls);
    expect(s.store.get().notices.map((n) => n.key)).toEqual(notices);
    expect(s.session().deps.englishOnly).toBe(true);
  });

  it("names the Debian package the local engine could not start without", async () => {
    const s = setup({ stored: {} });
    s.shell.config = { ...s.shell.config, speech_engine: "online", local_engine_missing: "pocketsphinx-en-us" };
    await started(s);
    expect(s.store.get().notices).toEqual([
      { id: "offlineSpeech", level: "error", key: "notice.offlineMissingPackage", params: { package: "pocketsphinx-en-us" } },
    ]);
  });

  describe("with the online service offered beside it", () => {
    const online = {
      stt_url: "wss://stt.example.com/transcribe-websocket",
      tts_url: "wss://tts.example.com/tts-websocket",
      service_url: "https://keys.example.com",
    };
    function both(stored: Record<string, unknown>) {
      const s = local(stored);
      s.shell.config = { ...s.shell.config, online_speech: online };
      return s;
    }

    it.each([
      ["nothing saved", {}, "local", "ws://127.0.0.1:7700/transcribe-websocket", "http://127.0.0.1:7700/", ["notice.offlineEnglishOnly"]],
      ["saved online", { speechEngine: "online" }, "online", online.stt_url, `${online.service_url}/`, []],
    ] as const)("%s: captions with the %s engine", async (_name, stored, engine, endpoint, keyService, notices) => {
      const s = both({ ...stored, target: "es", spoken: "fr", source: "room" });
      const result = await started(s);
      expect(result.speechChoice).toBe(engine);
      expect(result.offline !== null).toBe(engine === "local");
      expect(s.session().deps.endpoint).toBe(endpoint);
      await s.session().deps.cloud.mintKey({ lane: "caption", scene: "room" });
      expect(s.shell.httpRequests.map((r) => r.url.startsWith(keyService))).toEqual([true]);
      result.actions.start();
      await settle();
      expect(s.store.get().notices.map((n) => n.key)).toEqual(notices);
    });

    it("saves a new choice and reloads the page", async () => {
      const s = both({ target: "es" });
      const { actions } = await started(s);
      actions.setSpeechEngine("online");
      expect(s.storage.json(SETTINGS_KEY)).toEqual({ target: "es", speechEngine: "online" });
      expect(s.reloads).toHaveLength(1);
    });
  });

  it("adds nothing on the online service", async () => {
    const s = setup({ stored: { target: "ja", spoken: "fr", source: "room" } });
    const { actions } = await started(s);
    actions.start();
    await settle();
    expect(s.session().calls).toEqual(["start"]);
    expect(s.store.get().notices).toEqual([]);
  });
});
