// Tests of the fake host bridge the engine and wiring tests use.
import { describe, expect, it } from "vitest";
import { createPersist } from "../state/settings";
import { FakeHostBridge } from "./fake-bridge";

describe("FakeHostBridge", () => {
  it("hands frames and events of a capture to its callbacks until stopped", async () => {
    const bridge = new FakeHostBridge();
    const frames: number[][] = [];
    const events: string[] = [];
    const handle = await bridge.startCapture(
      "microphone",
      {},
      (s) => frames.push(Array.from(s)),
      (e) => events.push(e.kind),
    );
    const capture = bridge.capture("microphone");
    capture.started();
    capture.frame([1, 2]);
    await handle.stop();
    capture.frame([3]);
    expect(frames).toEqual([[1, 2]]);
    expect(events).toEqual(["started"]);
    expect(bridge.running()).toEqual([]);
  });

  it("fails captures, microphone lists and HTTP with host errors when told to", async () => {
    const bridge = new FakeHostBridge();
    bridge.captureFailure = "spawn capture thread: busy";
    await expect(
      bridge.startCapture(
        "system",
        {},
        () => {},
        () => {},
      ),
    ).rejects.toThrow("busy");
    bridge.microphones = "no PulseAudio";
    await expect(bridge.listMicrophones()).rejects.toThrow("no PulseAudio");
    bridge.httpHandler = () => "Couldn't connect to server";
    await expect(bridge.http({ method: "GET", url: "http://x/", headers: {} })).rejects.toThrow("connect");
  });

  it("keeps saved settings as copies, so persist's in-place changes show only when saved", () => {
    const bridge = new FakeHostBridge();
    bridge.stored = { extra: true };
    const loaded = bridge.settings.load();
    const persist = createPersist(loaded, bridge.settings);
    persist({ fontSize: "large" });
    persist({ readAloud: true });
    expect(bridge.saves).toEqual([
      { extra: true, fontSize: "large" },
      { extra: true, fontSize: "large", readAloud: true },
    ]);
  });

  it("reports download progress from its script", async () => {
    const bridge = new FakeHostBridge();
    bridge.offer = {
      version: "0.6.0",
      progress: [
        [5, null],
        [10, null],
      ],
    };
    const offer = await bridge.updater.check();
    const seen: Array<[number, number | null]> = [];
    await offer?.download((done, total) => seen.push([done, total]));
    expect(seen).toEqual([
      [5, null],
      [10, null],
    ]);
  });
});
