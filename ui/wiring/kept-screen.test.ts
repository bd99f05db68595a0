// Tests of the kept first screen's key and of taking a kept screen over.
import { afterEach, describe, expect, it } from "vitest";
import { FakeShell } from "../testing/fake-shell";
import { adoptKeptScreen, KEPT_FOR, keptScreenKey } from "./kept-screen";

const CODE = "ardeno-ui://app/assets/index-AbC123.js";

function shellWith(change: (shell: FakeShell) => void = () => {}): FakeShell {
  const shell = new FakeShell();
  shell.config = { ...shell.config, speech_engine: "local", offline_targets: ["es", "fr"], stt_url: "ws://127.0.0.1:40001/stt" };
  change(shell);
  return shell;
}

describe("keptScreenKey", () => {
  const base = keptScreenKey(CODE, shellWith(), '{"targetLanguage":"es"}');

  it("stays the same across starts that differ only in this start's addresses", () => {
    const next = shellWith((s) => {
      s.config = { ...s.config, stt_url: "ws://127.0.0.1:40517/stt", tts_url: "ws://127.0.0.1:40517/tts" };
    });
    expect(keptScreenKey(CODE, next, '{"targetLanguage":"es"}')).toBe(base);
    expect(base).toMatch(/^[0-9a-z]{1,64}$/);
  });

  it.each([
    ["another build of the page", () => keptScreenKey("ardeno-ui://app/assets/index-Zz9.js", shellWith(), '{"targetLanguage":"es"}')],
    ["other saved settings", () => keptScreenKey(CODE, shellWith(), '{"targetLanguage":"fr"}')],
    ["no saved settings", () => keptScreenKey(CODE, shellWith(), null)],
    [
      "other system languages",
      () =>
        keptScreenKey(
          CODE,
          shellWith((s) => (s.languages = ["ja-JP"])),
          '{"targetLanguage":"es"}',
        ),
    ],
    [
      "other offline languages",
      () =>
        keptScreenKey(
          CODE,
          shellWith((s) => (s.config = { ...s.config, offline_targets: ["es"] })),
          '{"targetLanguage":"es"}',
        ),
    ],
    [
      "a missing engine package",
      () =>
        keptScreenKey(
          CODE,
          shellWith((s) => (s.config = { ...s.config, local_engine_missing: "pocketsphinx" })),
          '{"targetLanguage":"es"}',
        ),
    ],
    [
      "other installed faces",
      () =>
        keptScreenKey(
          CODE,
          shellWith((s) => (s.installedFaces = ["Segoe UI"])),
          '{"targetLanguage":"es"}',
        ),
    ],
    [
      "another version",
      () =>
        keptScreenKey(
          CODE,
          shellWith((s) => (s.app = { ...s.app, version: "0.6.0" })),
          '{"targetLanguage":"es"}',
        ),
    ],
  ])("changes with %s", (_, other) => {
    expect(other()).not.toBe(base);
  });
});

describe("adoptKeptScreen", () => {
  let root: HTMLElement;
  afterEach(() => root?.remove());

  function served(keptFor: string | null, markup: string): HTMLElement {
    root = document.createElement("div");
    root.id = "app";
    if (keptFor !== null) root.setAttribute(KEPT_FOR, keptFor);
    root.innerHTML = markup;
    document.body.append(root);
    return root;
  }

  it("takes over a screen kept for this start's key", () => {
    const r = served("k1", '<div class="app">kept</div>');
    expect(adoptKeptScreen(r, "k1")).toBe('<div class="app">kept</div>');
    expect(r.querySelector(".app")?.textContent).toBe("kept");
    expect(r.hasAttribute(KEPT_FOR)).toBe(false);
  });

  it.each([
    ["kept for another key", "k0", "k1"],
    ["after a crash (no key stands)", "k1", null],
    ["without a key", null, "k1"],
  ] as const)("empties the root when the screen was %s", (_, keptFor, key) => {
    const r = served(keptFor, '<div class="app">stale</div>');
    expect(adoptKeptScreen(r, key)).toBeNull();
    expect(r.childNodes).toHaveLength(0);
    expect(r.hasAttribute(KEPT_FOR)).toBe(false);
  });
});
