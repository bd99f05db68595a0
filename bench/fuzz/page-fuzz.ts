// The page's parsers of outside data under fast-check: what the speech service and the synthesis
// service send, what local storage holds, and the deep links the desktop hands over. A case that
// throws counts as a crash (shrunk to a small example and printed), one that takes longer than a
// second as a hang. Run through bench/fuzz/run, or alone:
//   npx tsx bench/fuzz/page-fuzz.ts <target> [cases]
import fc from "fast-check";
import { decodeFrame } from "../../ui/engine/wire";
import { decodeAudioField, FloatChunkDecoder, isErrorRecord, parseResponse, VOICE_NAMES } from "../../ui/readaloud/synthesis";
import { parseSettings, savedOverlayBounds, savedUiLocale, settingsToState } from "../../ui/shell/settings";
import { FONT_SIZES, SOURCES, SPEECH_PACES } from "../../ui/shell/state";
import { handleDeepLink } from "../../ui/shell/wiring/links";

const HANG_MS = 1000;

/** Any JSON-ish value a peer might put where another type belongs. */
const anyValue = fc.oneof(
  fc.string(),
  fc.integer(),
  fc.double(),
  fc.boolean(),
  fc.constant(null),
  fc.array(fc.oneof(fc.integer(), fc.string()), { maxLength: 3 }),
  fc.dictionary(fc.string({ maxLength: 4 }), fc.integer(), { maxKeys: 2 }),
);
const field = <T>(known: fc.Arbitrary<T>) => fc.oneof({ weight: 4, arbitrary: known }, { weight: 1, arbitrary: anyValue });

const token = fc.record(
  {
    text: field(fc.string()),
    start_ms: field(fc.nat()),
    end_ms: field(fc.nat()),
    confidence: field(fc.double({ min: 0, max: 1, noNaN: true })),
    is_final: field(fc.boolean()),
    language: field(fc.constantFrom("en", "es", "zh", "")),
    source_language: field(fc.constantFrom("en", "es")),
    translation_status: field(fc.constantFrom("original", "translation", "none")),
  },
  { requiredKeys: [] },
);
const speechResponse = fc.record(
  {
    tokens: field(fc.array(token, { maxLength: 6 })),
    final_audio_proc_ms: field(fc.nat()),
    total_audio_proc_ms: field(fc.nat()),
    finished: field(fc.boolean()),
    error_code: field(fc.constantFrom(400, 401, 402, 408, 429, 500, 503)),
    error_type: field(fc.string()),
    error_message: field(fc.string()),
  },
  { requiredKeys: [] },
);
const synthesisResponse = fc.record(
  {
    stream_id: field(fc.constantFrom("utt-1", "utt-2")),
    audio: field(fc.base64String({ maxLength: 64 })),
    audio_end: field(fc.boolean()),
    terminated: field(fc.boolean()),
    error_code: field(fc.constantFrom(400, 401, 500)),
    error_type: field(fc.string()),
    error_message: field(fc.string()),
  },
  { requiredKeys: [] },
);
const savedSettings = fc.record(
  {
    uiLocale: field(fc.constantFrom("en", "de", "zh-Hant", "xx")),
    source: field(fc.constantFrom(...SOURCES, "speaker")),
    target: field(fc.constantFrom("es", "zh-Hans", "de", "klingon")),
    spoken: field(fc.constantFrom("en", null, "auto")),
    showOriginal: field(fc.boolean()),
    fontSize: field(fc.constantFrom(...FONT_SIZES, "huge")),
    readAloud: field(fc.boolean()),
    voice: field(fc.constantFrom(...VOICE_NAMES.slice(0, 3), "Nobody")),
    speechPace: field(fc.constantFrom(...SPEECH_PACES, "slow")),
    forceEndpointLoopback: field(fc.boolean()),
    microphoneId: field(fc.string()),
    speechEngine: field(fc.constantFrom("local", "online")),
    overlayLocked: field(fc.boolean()),
    overlayBounds: field(fc.record({ x: field(fc.integer()), y: field(fc.integer()), width: field(fc.nat()), height: field(fc.nat()) })),
  },
  { requiredKeys: [] },
);

/** Whole documents, mutated ones (a cut or a flipped character) and plain noise. */
function texts(documents: fc.Arbitrary<unknown>): fc.Arbitrary<string> {
  const whole = documents.map((d) => JSON.stringify(d));
  const cut = fc.tuple(whole, fc.nat()).map(([t, n]) => t.slice(0, n % (t.length + 1)));
  const flipped = fc.tuple(whole, fc.nat(), fc.string({ minLength: 1, maxLength: 1, unit: "binary" })).map(([t, n, c]) => {
    const at = n % (t.length + 1);
    return t.slice(0, at) + c + t.slice(at + 1);
  });
  return fc.oneof(
    { weight: 4, arbitrary: whole },
    { weight: 2, arbitrary: cut },
    { weight: 2, arbitrary: flipped },
    fc.string(),
    fc.jsonValue().map((v) => JSON.stringify(v)),
  );
}
const bytes = (documents: fc.Arbitrary<unknown>) =>
  fc.oneof(
    texts(documents).map((t) => new TextEncoder().encode(t)),
    fc.uint8Array({ maxLength: 256 }),
  );

function check(condition: boolean, what: string): void {
  if (!condition) throw new Error(what);
}

interface Target<T> {
  input: fc.Arbitrary<T>;
  run(input: T): void;
}
const target = <T>(input: fc.Arbitrary<T>, run: (input: T) => void): Target<unknown> => ({ input, run: run as (input: unknown) => void });

const targets: Record<string, Target<unknown>> = {
  "wire-decode": target(fc.oneof(texts(speechResponse), bytes(speechResponse)), (frame) => {
    const decoded = decodeFrame(frame);
    check(["response", "serverError", "undecodable"].includes(decoded.kind), `unknown kind ${decoded.kind}`);
    if (decoded.kind === "response") for (const t of decoded.response.tokens) check(typeof t.text === "string", "token text not a string");
  }),
  "synthesis-response": target(fc.oneof(texts(synthesisResponse), bytes(synthesisResponse)), (frame) => {
    const record = parseResponse(frame);
    if (!record) return;
    isErrorRecord(record);
    const audio = decodeAudioField(record);
    if (audio) check(new FloatChunkDecoder().decode(audio).length === Math.floor(audio.length / 4), "samples lost");
  }),
  "saved-settings": target(texts(savedSettings), (text) => {
    const settings = parseSettings(text);
    const state = settingsToState(settings, { systemLanguages: ["de-DE", "en"], voiceNames: VOICE_NAMES });
    check(state.source === null || SOURCES.includes(state.source), `source ${String(state.source)}`);
    check(FONT_SIZES.includes(state.fontSize), `font size ${String(state.fontSize)}`);
    check(SPEECH_PACES.includes(state.speechPace), `pace ${String(state.speechPace)}`);
    check(VOICE_NAMES.includes(state.voice), `voice ${String(state.voice)}`);
    const bounds = savedOverlayBounds(settings);
    if (bounds) check([bounds.x, bounds.y, bounds.width, bounds.height].every(Number.isFinite), "bounds not finite");
    savedUiLocale(settings);
  }),
  "deep-link-page": target(
    fc.oneof(
      fc.string(),
      fc.webUrl(),
      fc.string().map((s) => `ardeno:${s}`),
      fc.string().map((s) => `ardeno://open${s}`),
    ),
    (url) => {
      const answer = handleDeepLink(url);
      check(answer === "open" || answer === "ignored", `answer ${String(answer)}`);
    },
  ),
};

const [name, casesArg] = process.argv.slice(2);
const chosen = name === undefined ? undefined : targets[name];
if (name === undefined || !chosen) {
  console.error(`usage: page-fuzz.ts <${Object.keys(targets).join("|")}> [cases]`);
  process.exit(2);
}
const cases = Number(casesArg ?? 1_000_000);
let hangs = 0;
const details = fc.check(
  fc.property(chosen.input, (input) => {
    const started = performance.now();
    chosen.run(input);
    if (performance.now() - started > HANG_MS) hangs += 1;
  }),
  { numRuns: cases, seed: 20261215 },
);
const crashes = details.failed ? 1 : 0;
console.log(`${name.padEnd(24)} ${String(details.numRuns).padStart(12)} ${String(crashes).padStart(8)} ${String(hangs).padStart(6)}`);
if (details.failed) console.log(`  first crash (shrunk): ${fc.stringify(details.counterexample)}\n  ${String(details.errorInstance)}`);
