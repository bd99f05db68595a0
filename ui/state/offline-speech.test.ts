import { describe, expect, it } from "vitest";
import { offlineSpeechFrom, offlineStartNotice, targetWorksOffline } from "./offline-speech";

const offline = offlineSpeechFrom({ speech_engine: "local", offline_targets: ["es", "ca"] })!;
const name = (code: string) => `<${code}>`;

describe("offline speech", () => {
  it("exists only on the local engine", () => {
    expect(offlineSpeechFrom({})).toBeNull();
    expect(offlineSpeechFrom({ speech_engine: "online", offline_targets: ["es"] })).toBeNull();
    expect(offlineSpeechFrom({ speech_engine: "local" })?.targets.size).toBe(0);
  });

  it.each([
    ["es", true],
    ["ca", true],
    ["en", true],
    ["gl", false],
    ["zh-Hans", false],
    ["pt-BR", false],
  ])("target %s works offline: %s", (code, works) => {
    expect(targetWorksOffline(offline, code)).toBe(works);
  });

  it.each([
    ["English speech into Spanish", { spoken: "en", target: "es" }, null],
    ["unknown speech into English", { spoken: null, target: "en" }, null],
    ["French speech", { spoken: "fr", target: "es" }, { key: "notice.offlineEnglishOnly", level: "error", blocks: true }],
    ["English speech into Japanese", { spoken: "en", target: "ja" }, { key: "notice.offlineNoTranslation", level: "info", blocks: false }],
  ] as const)("starting with %s", (_, choice, expected) => {
    const found = offlineStartNotice(offline, choice as never, name);
    if (expected === null) {
      expect(found).toBeNull();
      return;
    }
    expect(found?.blocks).toBe(expected.blocks);
    expect(found?.notice).toMatchObject({ key: expected.key, level: expected.level });
  });

  it("names the target it cannot translate into", () => {
    expect(offlineStartNotice(offline, { spoken: null, target: "ja" }, name)?.notice.params).toEqual({ language: "<ja>" });
  });
});
