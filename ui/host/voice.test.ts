import { describe, expect, it } from "vitest";
import { FakeShell, settle } from "../testing/fake-shell";
import { openCallVoice, samplesToBase64, VOICE_CHUNK_SAMPLES, type CallVoiceEvent } from "./voice";

function decode(base64: string): number[] {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return [...new Int16Array(bytes.buffer)];
}

describe("the call voice over the host", () => {
  it("sends little-endian samples as base64", () => {
    expect(decode(samplesToBase64(Int16Array.from([0, 1, -1, 32767, -32768, 258])))).toEqual([0, 1, -1, 32767, -32768, 258]);
  });

  it("hands a long sentence over in bounded chunks, numbered in order, and answers the last number", async () => {
    const shell = new FakeShell()
      .handle("voice_open", () => ({ id: 7 }))
      .handle("voice_play", () => null)
      .handle("voice_flush", () => null);
    const opened = await openCallVoice(shell, () => {});
    if (!opened.ok) throw new Error("not opened");
    const samples = Int16Array.from({ length: VOICE_CHUNK_SAMPLES * 2 + 5 }, (_, i) => i % 1000);
    expect(opened.device.play(samples)).toBe(3);
    expect(opened.device.play(Int16Array.from([1, 2]))).toBe(4);
    expect(opened.device.flush()).toBe(5);
    await settle();
    const sent = shell.commands("voice_play");
    expect(sent.map((args) => [args.id, args.seq])).toEqual([
      [7, 1],
      [7, 2],
      [7, 3],
      [7, 4],
    ]);
    const lengths = sent.map((args) => decode(args.pcm as string).length);
    expect(lengths).toEqual([VOICE_CHUNK_SAMPLES, VOICE_CHUNK_SAMPLES, 5, 2]);
    expect(sent.slice(0, 3).flatMap((args) => decode(args.pcm as string))).toEqual([...samples]);
    expect(shell.commands("voice_flush")).toEqual([{ id: 7, seq: 5 }]);
  });

  it("passes the host's events on and drops anything else on the channel", async () => {
    const shell = new FakeShell().handle("voice_open", () => ({ id: 1 }));
    const events: CallVoiceEvent[] = [];
    await openCallVoice(shell, (event) => events.push(event));
    const channel = shell.channels[0]!;
    channel.send({ kind: "drained", seq: 3 });
    channel.send({ kind: "drained", seq: "3" });
    channel.send({ kind: "ended", detail: "the sound server went away" });
    channel.send([1, 2]);
    expect(events).toEqual([
      { kind: "drained", seq: 3 },
      { kind: "ended", detail: "the sound server went away" },
    ]);
  });

  it.each([
    [{ failure: "permission", detail: "load module-null-sink: Access denied" }, "permission"],
    [{ failure: "unsupported", detail: "x" }, "unsupported"],
    [{ failure: "no_server", detail: "x" }, "no_server"],
    [{ failure: "something new", detail: "x" }, "failed"],
    [null, "failed"],
  ])("a refusal %j is told as %s, and its channel closes", async (answer, failure) => {
    const shell = new FakeShell().handle("voice_open", () => answer);
    const opened = await openCallVoice(shell, () => {});
    expect(opened.ok ? null : opened.failure).toBe(failure);
    expect(shell.channels[0]!.closed).toBe(true);
  });

  it("asks for my own voice with the device's id and the microphone choice, and reads the host's answer", async () => {
    const answers: unknown[] = [{}, null, { failure: "microphone", detail: "no default microphone" }, { failure: "new", detail: 3 }];
    const shell = new FakeShell().handle("voice_open", () => ({ id: 4 })).handle("voice_own_voice", () => answers.shift());
    const opened = await openCallVoice(shell, () => {});
    if (!opened.ok) throw new Error("not opened");
    expect(await opened.device.ownVoice(true, "usb")).toEqual({ ok: true });
    expect(await opened.device.ownVoice(false, null)).toEqual({ ok: true });
    expect(await opened.device.ownVoice(true, null)).toEqual({ ok: false, failure: "microphone", detail: "no default microphone" });
    expect(await opened.device.ownVoice(true, null)).toEqual({ ok: false, failure: "failed", detail: "" });
    expect(shell.commands("voice_own_voice")).toEqual([
      { id: 4, on: true, microphoneId: "usb" },
      { id: 4, on: false, microphoneId: null },
      { id: 4, on: true, microphoneId: null },
      { id: 4, on: true, microphoneId: null },
    ]);
  });

  it("closes the device and then its channel", async () => {
    const shell = new FakeShell().handle("voice_open", () => ({ id: 2 })).handle("voice_close", () => null);
    const opened = await openCallVoice(shell, () => {});
    if (!opened.ok) throw new Error("not opened");
    await opened.device.close();
    expect(shell.commands("voice_close")).toEqual([{ id: 2 }]);
    expect(shell.channels[0]!.closed).toBe(true);
  });
});
