// Tests of the stall test over a stream's audio counters.
import { describe, expect, it } from "vitest";
import { streamStalled } from "./lane-audio";

describe("streamStalled", () => {
  it.each([
    [
      "no response yet, 9.98 s unacknowledged",
      { sentAudioMs: 9980, sentAudioMsAtLatestResponse: 0, latestResponseAt: null, now: 50000 },
      false,
    ],
    [
      "no response yet, 10 s unacknowledged",
      { sentAudioMs: 10000, sentAudioMsAtLatestResponse: 0, latestResponseAt: null, now: 50000 },
      true,
    ],
    [
      "after a response, 5 s unacknowledged and 10.1 s old",
      { sentAudioMs: 25000, sentAudioMsAtLatestResponse: 20000, latestResponseAt: 39900, now: 50000 },
      true,
    ],
    [
      "after a response, 5 s unacknowledged but only 10 s old",
      { sentAudioMs: 25000, sentAudioMsAtLatestResponse: 20000, latestResponseAt: 40000, now: 50000 },
      false,
    ],
    ["old response but little audio", { sentAudioMs: 24980, sentAudioMsAtLatestResponse: 20000, latestResponseAt: 0, now: 50000 }, false],
  ])("%s", (_name, facts, stalled) => {
    expect(streamStalled(facts)).toBe(stalled);
  });
});
