// Tests of how engine log lines show an unexpected failure.
import { describe, expect, it } from "vitest";
import { HostError } from "../host/host-error";
import { describeError } from "./result";

describe("the text of an unexpected failure in engine log lines", () => {
  it.each([
    ["an error object keeps its type name", new TypeError("x is not a function"), "TypeError: x is not a function"],
    ["a host error is its own text", new HostError("audio_stop: no such capture"), "audio_stop: no such capture"],
    ["an error record is its JSON", { domain: "sonioxClient", kind: "notConnected" }, '{"domain":"sonioxClient","kind":"notConnected"}'],
    ["a thrown text is itself", "gone", "gone"],
  ])("%s", (_name, error, text) => {
    expect(describeError(error)).toBe(text);
  });
});
