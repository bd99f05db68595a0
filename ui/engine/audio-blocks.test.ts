// Tests of 20 ms audio framing and the speech threshold.
import { describe, expect, it } from "vitest";
import { audioFrame, BlockFramer, isSpeechBlock } from "./audio-blocks";

describe("audio framing", () => {
  it("sends one block of 330 samples and completes a second with the next 310", () => {
    const framer = new BlockFramer();
    const first = framer.push(Int16Array.from({ length: 330 }, (_, i) => i));
    expect(first).toHaveLength(1);
    expect(framer.leftover).toBe(10);
    const second = framer.push(Int16Array.from({ length: 310 }, (_, i) => 330 + i));
    expect(second).toHaveLength(1);
    expect(framer.leftover).toBe(0);
    expect(Array.from(second[0]!.slice(0, 3))).toEqual([320, 321, 322]);
    expect(second[0]![319]).toBe(639);
  });

  it("holds back short runs and hands out copies", () => {
    const framer = new BlockFramer();
    expect(framer.push(new Int16Array(100))).toEqual([]);
    expect(framer.push(new Int16Array(100))).toEqual([]);
    const blocks = framer.push(new Int16Array(1000).fill(5));
    expect(blocks).toHaveLength(3);
    expect(framer.leftover).toBe(1200 - 960);
    blocks[0]![0] = 99;
    expect(blocks[1]![0]).toBe(5);
  });

  it("writes 640 little-endian bytes per block", () => {
    const block = new Int16Array(320);
    block[0] = -2;
    block[1] = 0x1234;
    const frame = audioFrame(block);
    expect(frame.kind).toBe("binary");
    if (frame.kind === "binary") {
      expect(frame.bytes.length).toBe(640);
      expect(Array.from(frame.bytes.slice(0, 4))).toEqual([0xfe, 0xff, 0x34, 0x12]);
    }
  });

  it("counts a block as speech from an RMS of 0.002", () => {
    // A constant amplitude a gives RMS a / 32768; 0.002 × 32768 = 65.5.
    expect(isSpeechBlock(new Int16Array(320).fill(66))).toBe(true);
    expect(isSpeechBlock(new Int16Array(320).fill(65))).toBe(false);
    expect(isSpeechBlock(new Int16Array(320))).toBe(false);
  });
});
