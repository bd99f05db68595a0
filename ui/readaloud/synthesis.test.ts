import { describe, expect, it } from "vitest";
import {
  cancelMessage,
  configMessage,
  decodeAudioField,
  escapeBrackets,
  FloatChunkDecoder,
  PACE_SPEED,
  paceToSpeed,
  parseResponse,
  rejectedVoiceFrom,
  resolveVoice,
  textMessage,
  VOICES,
} from "./synthesis";
import { floatAudio } from "./testing/fake-text-socket";
import { DEFAULT_VOICE } from "../state/state";

describe("voices and pace", () => {
  it("names each voice once, the default voice first", () => {
    expect(new Set(VOICES.map((v) => v.name)).size).toBe(VOICES.length);
    expect(VOICES[0]).toMatchObject({ name: DEFAULT_VOICE, gender: "female" });
  });

  it.each([
    ["Oliver", "Oliver"],
    ["oliver", "Mina"],
    ["Zelda", "Mina"],
    ["", "Mina"],
    [null, "Mina"],
    [undefined, "Mina"],
  ])("resolveVoice(%j) is %s", (name, expected) => {
    expect(resolveVoice(name)).toBe(expected);
  });

  it.each([
    [1, null],
    [1.005, null],
    [0.995, null],
    [1.011, 1.011],
    [0.5, 0.7],
    [2, 1.3],
    [PACE_SPEED.faster, 1.15],
    [PACE_SPEED.fastest, 1.3],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [null, null],
  ])("paceToSpeed(%s) is %s", (value, expected) => {
    expect(paceToSpeed(value)).toBe(expected);
  });
});

describe("rejectedVoiceFrom", () => {
  it.each([
    ["Invalid voice 'Zelda'.", "Zelda"],
    ["error: INVALID VOICE 'Ruby' for model", "Ruby"],
    ["invalid voice 'Two Words' here", "Two Words"],
    ["invalid voice ''", null],
    ["invalid voice 'Zelda", null],
    ["invalid voice Zelda", null],
    ["invalid  voice 'Zelda'", null],
    ["voice 'Zelda' is invalid", null],
    [null, null],
  ])("%j gives %j", (message, expected) => {
    expect(rejectedVoiceFrom(message)).toBe(expected);
  });
});

describe("messages", () => {
  it("writes the configuration with its keys in order, speed only when given", () => {
    expect(configMessage("de", "Emma", "utt-3", null)).toBe(
      '{"model":"tts-rt-v2","language":"de","voice":"Emma","audio_format":"pcm_f32le","sample_rate":48000,"stream_id":"utt-3"}',
    );
    expect(configMessage("zh", "Mina", "utt-4", 1.15)).toBe(
      '{"model":"tts-rt-v2","language":"zh","voice":"Mina","audio_format":"pcm_f32le","sample_rate":48000,"speed":1.15,"stream_id":"utt-4"}',
    );
  });

  it("writes the text and cancel messages", () => {
    expect(textMessage('He said "hi"', true, "utt-1")).toBe('{"text":"He said \\"hi\\"","text_end":true,"stream_id":"utt-1"}');
    expect(cancelMessage("utt-9")).toBe('{"stream_id":"utt-9","cancel":true}');
  });

  it.each([
    ["no brackets", "no brackets"],
    ["a [note] here", "a ［note］ here"],
    ["]][[", "］］［［"],
    ["（full）", "（full）"],
  ])("escapeBrackets(%j)", (text, expected) => {
    expect(escapeBrackets(text)).toBe(expected);
  });
});

describe("parseResponse", () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  it.each<[string, string | Uint8Array, unknown]>([
    [
      "every field",
      '{"stream_id":"utt-1","audio":"AAAA","audio_end":true,"terminated":false,"error_code":400,"error_type":"x","error_message":"m"}',
      { streamId: "utt-1", audio: "AAAA", audioEnd: true, terminated: false, errorCode: 400, errorType: "x", errorMessage: "m" },
    ],
    ["nulls count as absent", '{"stream_id":null,"audio":null,"terminated":true}', { terminated: true }],
    ["unknown keys ignored", '{"stream_id":"a","extra":[1,2]}', { streamId: "a" }],
    ["a binary frame read as UTF-8", bytes('{"audio_end":true}'), { audioEnd: true }],
    ["an integral float is an integer", '{"error_code":400.0}', { errorCode: 400 }],
    ["audio_end as a string", '{"audio":"AAAA","audio_end":"true"}', null],
    ["fractional error_code", '{"error_code":400.5}', null],
    ["stream_id a number", '{"stream_id":1}', null],
    ["error_message an object", '{"error_message":{}}', null],
    ["an array", "[]", null],
    ["a string", '"x"', null],
    ["a number", "5", null],
    ["JSON null", "null", null],
    ["not JSON", "{oops", null],
    ["empty text", "", null],
  ])("%s", (_, frame, expected) => {
    expect(parseResponse(frame)).toEqual(expected);
  });
});

describe("decodeAudioField", () => {
  it.each<[string, string | undefined, number[] | null]>([
    ["padded", "AQID", [1, 2, 3]],
    ["padding left out", "AQI", [1, 2]],
    ["with padding", "AQI=", [1, 2]],
    ["white space inside", " AQ\nI= ", [1, 2]],
    ["empty", "", []],
    ["a lone character left over", "AQIDB", null],
    ["outside the alphabet", "AQ-D", null],
    ["padding inside", "AQ==AQ==", null],
    ["absent", undefined, null],
  ])("%s", (_, audio, expected) => {
    const got = decodeAudioField(audio === undefined ? {} : { audio });
    expect(got === null ? null : [...got]).toEqual(expected);
  });
});

describe("FloatChunkDecoder", () => {
  const raw = (samples: number[]) => Uint8Array.from(atob(floatAudio(samples)), (c) => c.charCodeAt(0));

  it("carries a float split between chunks into the next one", () => {
    const all = raw([0.5, -0.25, 1]);
    const decoder = new FloatChunkDecoder();
    expect([...decoder.decode(all.subarray(0, 6))]).toEqual([0.5]);
    expect([...decoder.decode(all.subarray(6, 12))]).toEqual([-0.25, 1]);
  });

  it.each([[[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]], [[3, 3, 3, 3]], [[5, 7]], [[12]]])(
    "byte splits %j give the same samples as one chunk",
    (splits) => {
      const values = [0.1, -0.9, 0.33];
      const all = raw(values);
      const decoder = new FloatChunkDecoder();
      const got: number[] = [];
      let at = 0;
      for (const n of splits) {
        got.push(...decoder.decode(all.subarray(at, at + n)));
        at += n;
      }
      expect(got).toEqual([...new Float32Array(values)]);
    },
  );
});
