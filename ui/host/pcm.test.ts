// Tests of decoding PCM messages.
import { describe, expect, it } from "vitest";
import { decodePcm } from "./pcm";

function le(...samples: number[]): Uint8Array {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setInt16(i * 2, s, true));
  return bytes;
}

describe("decodePcm", () => {
  it("reads a raw byte buffer whole, as signed 16-bit little-endian samples", () => {
    expect(Array.from(decodePcm(le(0, 1, -1, 32767, -32768).buffer))).toEqual([0, 1, -1, 32767, -32768]);
  });

  it("decodes only the bytes a typed view covers, not its whole buffer", () => {
    const whole = le(111, 222, 333, 444, 555);
    const view = new Uint8Array(whole.buffer, 2, 4); // samples 222 and 333
    expect(Array.from(decodePcm(view))).toEqual([222, 333]);
  });

  it("decodes a view at an odd offset (not aligned for 16-bit reads)", () => {
    const buffer = new Uint8Array(7);
    buffer.set(le(-2, 300), 1);
    expect(Array.from(decodePcm(buffer.subarray(1, 5)))).toEqual([-2, 300]);
  });

  it("decodes a DataView and an Int16Array view over part of a buffer", () => {
    const whole = le(1, 2, 3, 4);
    expect(Array.from(decodePcm(new DataView(whole.buffer, 4, 4)))).toEqual([3, 4]);
    expect(Array.from(decodePcm(new Int16Array(whole.buffer, 2, 2)))).toEqual([2, 3]);
  });

  it("decodes a list of byte values in list order", () => {
    expect(Array.from(decodePcm([0x34, 0x12, 0xff, 0xff]))).toEqual([0x1234, -1]);
  });

  it("copies the bytes, so later changes to the message do not change the samples", () => {
    const bytes = le(5, 6);
    const samples = decodePcm(bytes);
    bytes.fill(0);
    expect(Array.from(samples)).toEqual([5, 6]);
  });

  it("decodes a full 3200-byte chunk into 1600 samples", () => {
    expect(decodePcm(new Uint8Array(3200))).toHaveLength(1600);
  });

  it.each([
    ["a string", "AAEC"],
    ["null", null],
    ["an object", { bytes: [1, 2] }],
    ["a mixed list", [1, "2"]],
    ["a number", 7],
  ])("gives no samples for %s", (_name, message) => {
    expect(decodePcm(message)).toHaveLength(0);
  });

  it("drops a trailing half sample rather than failing", () => {
    expect(Array.from(decodePcm(new Uint8Array([1, 0, 9])))).toEqual([1]);
  });
});
