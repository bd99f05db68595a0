// Tests of the host bridge over a fake shell.
import { describe, expect, it } from "vitest";
import { FakeShell, settle } from "../testing/fake-shell";
import { MemoryStorage } from "../testing/memory-storage";
import { createHostBridge, osInfo, type HostBridge } from "./bridge";
import type { CaptureEvent } from "./capture";
import { HostError, errorText } from "./host-error";
import { SETTINGS_KEY, webSettingsStorage } from "../host/settings-storage";

function setup(): { shell: FakeShell; bridge: HostBridge; storage: MemoryStorage } {
  const shell = new FakeShell();
  const storage = new MemoryStorage();
  const bridge = createHostBridge({ shell, settings: webSettingsStorage(() => storage) });
  return { shell, bridge, storage };
}

describe("startCapture", () => {
  it("sends audio_start with source, options and two channels, and stops with the id", async () => {
    const { shell, bridge } = setup();
    shell.handle("audio_start", () => 7).handle("audio_stop", () => null);
    const handle = await bridge.startCapture(
      "microphone",
      { microphoneId: "usb" },
      () => {},
      () => {},
    );
    const [args] = shell.commands("audio_start");
    expect(args?.source).toBe("microphone");
    expect(args?.options).toEqual({ microphoneId: "usb" });
    expect(shell.channel(args?.pcm)).not.toBe(shell.channel(args?.events));
    await handle.stop();
    expect(shell.commands("audio_stop")).toEqual([{ id: 7 }]);
    expect(shell.channels.every((c) => c.closed)).toBe(true);
  });

  it("decodes PCM messages into frames and passes events on, each in order", async () => {
    const { shell, bridge } = setup();
    shell.handle("audio_start", () => 1);
    const frames: number[][] = [];
    const events: CaptureEvent[] = [];
    await bridge.startCapture(
      "system",
      {},
      (s) => frames.push(Array.from(s)),
      (e) => events.push(e),
    );
    const [args] = shell.commands("audio_start");
    const pcm = shell.channel(args?.pcm);
    const eventChannel = shell.channel(args?.events);
    const started: CaptureEvent = {
      kind: "started",
      source: "system",
      backend: "endpoint_loopback",
      device: "Monitor of Null Output",
      fallback_reason: "process loopback is not available",
    };
    eventChannel.send(started);
    pcm.send(new Uint8Array([1, 0, 2, 0]));
    pcm.send("unexpected");
    pcm.send(new Uint8Array([3, 0]));
    eventChannel.send({ kind: "ended", reason: "read_failed", detail: "gone" });
    expect(frames).toEqual([[1, 2], [], [3]]);
    expect(events).toEqual([started, { kind: "ended", reason: "read_failed", detail: "gone" }]);
  });

  it("delivers messages that arrive before the capture id", async () => {
    const { shell, bridge } = setup();
    const frames: number[][] = [];
    shell.handle("audio_start", (args) => {
      shell.channel(args.pcm).send(new Uint8Array([9, 0]));
      return 3;
    });
    await bridge.startCapture(
      "microphone",
      {},
      (s) => frames.push(Array.from(s)),
      () => {},
    );
    expect(frames).toEqual([[9]]);
  });

  it("fails with the host's text, closing both channels, when audio_start fails", async () => {
    const { shell, bridge } = setup();
    shell.handle("audio_start", () => {
      throw new Error("spawn capture thread: out of resources");
    });
    const failure = bridge.startCapture(
      "microphone",
      {},
      () => {},
      () => {},
    );
    await expect(failure).rejects.toBeInstanceOf(HostError);
    await expect(failure).rejects.toThrow("spawn capture thread: out of resources");
    expect(shell.channels).toHaveLength(2);
    expect(shell.channels.every((c) => c.closed)).toBe(true);
  });

  it("runs two captures at once, each with its own channels", async () => {
    const { shell, bridge } = setup();
    let id = 0;
    shell.handle("audio_start", () => ++id).handle("audio_stop", () => null);
    const mic: number[] = [];
    const sys: number[] = [];
    const a = await bridge.startCapture(
      "microphone",
      {},
      (s) => mic.push(...s),
      () => {},
    );
    await bridge.startCapture(
      "system",
      {},
      (s) => sys.push(...s),
      () => {},
    );
    const [micArgs, sysArgs] = shell.commands("audio_start");
    shell.channel(micArgs?.pcm).send(new Uint8Array([1, 0]));
    shell.channel(sysArgs?.pcm).send(new Uint8Array([2, 0]));
    await a.stop();
    await a.stop();
    expect(mic).toEqual([1]);
    expect(sys).toEqual([2]);
    expect(shell.commands("audio_stop")).toEqual([{ id: 1 }]);
    expect(shell.channel(sysArgs?.pcm).closed).toBe(false);
  });
});

describe("listMicrophones", () => {
  it("answers the host's list", async () => {
    const { shell, bridge } = setup();
    const list = [
      { id: "a", name: "Built-in", is_default: true },
      { id: "b", name: "USB", is_default: false },
    ];
    shell.handle("audio_microphones", () => list);
    await expect(bridge.listMicrophones()).resolves.toEqual(list);
  });

  it("fails with the host's error text", async () => {
    const { shell, bridge } = setup();
    shell.handle("audio_microphones", () => Promise.reject("pulse: connection refused"));
    const failure = bridge.listMicrophones();
    await expect(failure).rejects.toThrow("pulse: connection refused");
    expect(errorText(await failure.catch((e: unknown) => e))).toBe("pulse: connection refused");
  });
});

describe("http", () => {
  it("hands the request to the host with a 15000 ms connect time-out and parses JSON", async () => {
    const { shell, bridge } = setup();
    shell.httpHandler = () => ({ status: 200, headers: {}, body: '{"api_key":"k"}' });
    const response = await bridge.http({
      method: "POST",
      url: "https://keys.example/v1/session-key",
      headers: { "content-type": "application/json" },
      body: "{}",
    });
    expect(response).toEqual({ status: 200, json: { api_key: "k" } });
    expect(shell.httpRequests).toEqual([
      {
        method: "POST",
        url: "https://keys.example/v1/session-key",
        headers: { "content-type": "application/json" },
        body: "{}",
        connectTimeoutMs: 15000,
      },
    ]);
  });

  it("sends no body for a request without one", async () => {
    const { shell, bridge } = setup();
    await bridge.http({ method: "GET", url: "https://x.example/", headers: {} });
    expect(shell.httpRequests[0]).not.toHaveProperty("body");
  });

  it("answers a 500 with an HTML body with the non-JSON marker, without failing", async () => {
    const { shell, bridge } = setup();
    shell.httpHandler = () => ({ status: 500, headers: {}, body: "<html><h1>Oops</h1></html>" });
    await expect(bridge.http({ method: "GET", url: "https://x.example/", headers: {} })).resolves.toEqual({
      status: 500,
      json: { error: "non_json_response", status: 500 },
    });
  });

  it("answers a 204 without a body with json null", async () => {
    const { shell, bridge } = setup();
    shell.httpHandler = () => ({ status: 204, headers: {}, body: "" });
    await expect(bridge.http({ method: "DELETE", url: "https://x.example/", headers: {} })).resolves.toEqual({
      status: 204,
      json: null,
    });
  });

  it("answers error statuses with their JSON body", async () => {
    const { shell, bridge } = setup();
    shell.httpHandler = () => ({ status: 429, headers: {}, body: '{"error":"rate_limited"}' });
    const response = await bridge.http({ method: "POST", url: "https://x.example/", headers: {} });
    expect(response).toEqual({ status: 429, json: { error: "rate_limited" } });
  });

  it("fails on a transport failure", async () => {
    const { shell, bridge } = setup();
    shell.httpHandler = () => Promise.reject(new Error("Couldn't connect to server"));
    await expect(bridge.http({ method: "GET", url: "https://x.example/", headers: {} })).rejects.toThrow(
      new HostError("Couldn't connect to server"),
    );
  });
});

describe("openUrl, appVersion, showMainWindow", () => {
  it("forwards to the host and fails with its text", async () => {
    const { shell, bridge } = setup();
    await bridge.openUrl("ms-settings:sound");
    expect(shell.openedUrls).toEqual(["ms-settings:sound"]);
    shell.openUrlFailure = new Error("no handler for ms-settings:");
    await expect(bridge.openUrl("ms-settings:sound")).rejects.toThrow("no handler for ms-settings:");
    await expect(bridge.appVersion()).resolves.toBe("0.5.0");
    await bridge.showMainWindow();
    expect(shell.windowOps).toEqual(["show main"]);
    shell.windowFailure = new Error("window not found");
    await expect(bridge.showMainWindow()).rejects.toBeInstanceOf(HostError);
  });
});

describe("deep links", () => {
  it("delivers the start links first, in order, then newly opened ones", async () => {
    const { shell, bridge } = setup();
    shell.startLinks = ["ardeno://open", "ardeno://other"];
    const seen: string[] = [];
    await bridge.onDeepLink((url) => seen.push(url));
    shell.openLinks(["ardeno://later", "ardeno://later2"]);
    expect(seen).toEqual(["ardeno://open", "ardeno://other", "ardeno://later", "ardeno://later2"]);
  });

  it("holds a link opened while the start links are being fetched until after them", async () => {
    const { shell, bridge } = setup();
    shell.startLinks = ["ardeno://first"];
    const seen: string[] = [];
    const subscribing = bridge.onDeepLink((url) => seen.push(url));
    shell.openLinks(["ardeno://meanwhile"]);
    await subscribing;
    expect(seen).toEqual(["ardeno://first", "ardeno://meanwhile"]);
  });

  it("accepts no start links and stops delivering after unsubscribe", async () => {
    const { shell, bridge } = setup();
    shell.startLinks = null;
    const seen: string[] = [];
    const stop = await bridge.onDeepLink((url) => seen.push(url));
    stop();
    shell.openLinks(["ardeno://open"]);
    expect(seen).toEqual([]);
    expect(shell.deepLinkSubscribers).toBe(0);
  });

  it("fails when the facility is unavailable, leaving no subscription", async () => {
    const { shell, bridge } = setup();
    shell.startLinks = new Error("deep links are not available");
    await expect(bridge.onDeepLink(() => {})).rejects.toThrow("deep links are not available");
    expect(shell.deepLinkSubscribers).toBe(0);
  });
});

describe("os", () => {
  it("maps the host's platform to the family and passes version and arch through", () => {
    expect(osInfo({ platform: "windows", version: "10.0.22631", arch: "aarch64" })).toEqual({
      family: "windows",
      version: "10.0.22631",
      arch: "aarch64",
    });
    expect(osInfo({ platform: "linux", version: "12", arch: "x86_64" }).family).toBe("linux");
    expect(osInfo({ platform: "macos", version: "14", arch: "aarch64" }).family).toBe("macos");
    expect(osInfo({ platform: "freebsd", version: "14", arch: "x86_64" }).family).toBe("macos");
    const { bridge } = setup();
    expect(bridge.os()).toEqual({ family: "linux", version: "12", arch: "x86_64" });
  });
});

describe("updater", () => {
  it("checks with a 30000 ms time-out and answers null without an update", async () => {
    const { shell, bridge } = setup();
    await expect(bridge.updater.check()).resolves.toBeNull();
    expect(shell.updaterCalls).toEqual(["check 30000"]);
  });

  it("fails the check with the host's error", async () => {
    const { shell, bridge } = setup();
    shell.updateOffer = new Error("operation timed out");
    await expect(bridge.updater.check()).rejects.toThrow("operation timed out");
  });

  it("reports download progress against the content length of Started", async () => {
    const { shell, bridge } = setup();
    shell.updateOffer = { version: "0.6.0", date: null, body: null };
    shell.downloadEvents = [
      { event: "Started", data: { content_length: 1000 } },
      { event: "Progress", data: { chunk_length: 300 } },
      { event: "Progress", data: { chunk_length: 700 } },
      { event: "Finished" },
    ];
    const offer = await bridge.updater.check();
    expect(offer?.version).toBe("0.6.0");
    const progress: Array<[number, number | null]> = [];
    await offer?.download((done, total) => progress.push([done, total]));
    expect(progress).toEqual([
      [300, 1000],
      [1000, 1000],
    ]);
    await offer?.install();
    expect(shell.updaterCalls).toEqual(["check 30000", "download", "install"]);
  });

  it("reports a total of null on every Progress when Started carries no content length", async () => {
    const { shell, bridge } = setup();
    shell.updateOffer = { version: "0.6.0", date: null, body: null };
    shell.downloadEvents = [
      { event: "Started", data: { content_length: null } },
      { event: "Progress", data: { chunk_length: 10 } },
      { event: "Progress", data: { chunk_length: 20 } },
      { event: "Finished" },
    ];
    const progress: Array<[number, number | null]> = [];
    await (await bridge.updater.check())?.download((done, total) => progress.push([done, total]));
    expect(progress).toEqual([
      [10, null],
      [30, null],
    ]);
  });

  it("fails the download on a host error, and refuses install before a successful download", async () => {
    const { shell, bridge } = setup();
    shell.updateOffer = { version: "0.6.0", date: null, body: null };
    shell.downloadFailure = new Error("signature verification failed");
    const offer = await bridge.updater.check();
    await expect(offer?.download(() => {})).rejects.toThrow("signature verification failed");
    await expect(offer?.install()).rejects.toThrow("before a successful download");
    expect(shell.updaterCalls).not.toContain("install");
  });

  it("reads the install kind and the package family name", async () => {
    const { shell, bridge } = setup();
    shell.handle("install_kind", () => "portable").handle("package_family_name", () => null);
    await expect(bridge.updater.installKind()).resolves.toBe("portable");
    await expect(bridge.updater.packageFamilyName()).resolves.toBeNull();
    shell.handle("package_family_name", () => "Ardeno_8wekyb3d8bbwe");
    await expect(bridge.updater.packageFamilyName()).resolves.toBe("Ardeno_8wekyb3d8bbwe");
  });
});

describe("settings", () => {
  it("loads and saves the object under ardeno.settings.v1, at once", () => {
    const { bridge, storage } = setup();
    expect(bridge.settings.load()).toEqual({});
    bridge.settings.save({ fontSize: "large", extra: 1 });
    expect(storage.json(SETTINGS_KEY)).toEqual({ fontSize: "large", extra: 1 });
    expect(bridge.settings.load()).toEqual({ fontSize: "large", extra: 1 });
    storage.failWrites = true;
    expect(() => bridge.settings.save({})).not.toThrow();
  });
});

describe("errorText", () => {
  it("shows a host error's own text and other errors with their type name", async () => {
    expect(errorText(new HostError("no device"))).toBe("no device");
    expect(errorText(new TypeError("x is not a function"))).toBe("TypeError: x is not a function");
    expect(errorText("plain")).toBe("plain");
    await settle();
  });
});
