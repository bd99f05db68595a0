// Tests of frame decoding, control frames and end reasons.
import { describe, expect, it } from "vitest";
import { closedEndReason, decodeFrame, END_OF_AUDIO_FRAME, KEEPALIVE_FRAME } from "./wire";

describe("decodeFrame", () => {
  const bytes = (text: string) => new TextEncoder().encode(text);

  it("reads a response with tokens from text or UTF-8 bytes", () => {
    const wire = {
      tokens: [
        {
          text: " Hallo",
          is_final: true,
          start_ms: 0,
          end_ms: 300,
          confidence: 0.9,
          speaker: "1",
          translation_status: "original",
          language: "de",
        },
        { text: "Hi", is_final: false, translation_status: "translation", language: "en", source_language: "de", speaker: null },
      ],
      final_audio_proc_ms: 300,
      total_audio_proc_ms: 480,
    };
    const expected = {
      kind: "response",
      finished: false,
      response: {
        tokens: [
          {
            text: " Hallo",
            isFinal: true,
            startMs: 0,
            endMs: 300,
            confidence: 0.9,
            speaker: "1",
            translationStatus: "original",
            language: "de",
          },
          { text: "Hi", isFinal: false, translationStatus: "translation", language: "en", sourceLanguage: "de" },
        ],
        finalAudioProcMs: 300,
        totalAudioProcMs: 480,
      },
    };
    expect(decodeFrame(JSON.stringify(wire))).toEqual(expected);
    expect(decodeFrame(bytes(JSON.stringify(wire)))).toEqual(expected);
  });

  it.each([
    ["invalid UTF-8", new Uint8Array([0x7b, 0xff, 0x7d])],
    ["truncated UTF-8 sequence", new Uint8Array([0x22, 0xe4, 0xbd, 0x22])],
    ["not JSON", "{tokens:"],
    ["an array", "[]"],
    ["null", "null"],
    ["a string", '"hi"'],
    ["tokens as a string", '{"tokens":"hello"}'],
    ["a token that is not an object", '{"tokens":[1]}'],
    ["a token without is_final", '{"tokens":[{"text":"a"}]}'],
    ["a token with null text", '{"tokens":[{"text":null,"is_final":true}]}'],
    ["speaker as a number", '{"tokens":[{"text":"a","is_final":true,"speaker":1}]}'],
    ["start_ms of 12.5", '{"tokens":[{"text":"a","is_final":true,"start_ms":12.5}]}'],
    ["is_final as a string", '{"tokens":[{"text":"a","is_final":"true"}]}'],
    ["finished as 1", '{"finished":1}'],
    ["error_code as text", '{"error_code":"503"}'],
    ["fractional total_audio_proc_ms", '{"total_audio_proc_ms":1.5}'],
  ])("%s is undecodable", (_name, frame) => {
    expect(decodeFrame(frame).kind).toBe("undecodable");
  });

  it.each([
    ['{"error_code":503}', { code: 503, type: "unknown", message: "Unknown Soniox error" }, "server 503 unknown"],
    [
      '{"error_code":400,"error_type":"invalid_request","error_message":"bad","tokens":[]}',
      { code: 400, type: "invalid_request", message: "bad" },
      "server 400 invalid_request",
    ],
  ])("an error record: %s", (frame, error, reason) => {
    expect(decodeFrame(frame)).toEqual({ kind: "serverError", error, receiveEndReason: reason });
  });

  it.each([
    ['{"error_type":"x"}', false, 0],
    ['{"finished":true}', true, 0],
    ['{"finished":false,"tokens":null}', false, 0],
    ['{"tokens":[{"text":"a","is_final":false,"end_ms":null}],"error_code":null}', false, 1],
    ["{}", false, 0],
  ])("an ordinary response: %s", (frame, finished, tokenCount) => {
    const decoded = decodeFrame(frame);
    expect(decoded.kind).toBe("response");
    if (decoded.kind === "response") {
      expect(decoded.finished).toBe(finished);
      expect(decoded.response.tokens).toHaveLength(tokenCount);
    }
  });
});

describe("control frames and end reasons", () => {
  it("has the exact keepalive and end-of-audio texts", () => {
    expect(KEEPALIVE_FRAME).toEqual({ kind: "text", text: '{"type":"keepalive"}' });
    expect(END_OF_AUDIO_FRAME).toEqual({ kind: "text", text: "" });
  });

  it.each([
    [1000, "", "closed 1000"],
    [1011, " server went away ", "closed 1011  server went away"],
  ])("closed %i %j", (code, reason, text) => {
    expect(closedEndReason(code, reason)).toBe(text);
  });
});
