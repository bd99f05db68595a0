// Readable transcripts for tests: each line is one token, responses are separated by "---".
//
//   final original " Hello" lang=en speaker=1 0-300ms
//   final translation " 你好" lang=zh
//   partial original " How" lang=en 800-900ms
//   final "<end>"
//   processed=1200ms        (total_audio_proc_ms of the response)
//   finished                (the response carries finished: true)
//   ---
//
// The second word is the token's translation status: original, translation, none, or plain
// (no status at all); it may be left out for plain. Text is a JSON string literal.
import { decodeFrame, type SpeechResponse } from "../wire";

type WireToken = Record<string, string | number | boolean>;
type WireResponse = { tokens: WireToken[]; total_audio_proc_ms?: number; finished?: boolean };

const STATUS_WORDS = new Set(["original", "translation", "none", "plain"]);

function parseToken(line: string, lineNumber: number): WireToken {
  const m = /^(final|partial)\s+(?:(\w+)\s+)?("(?:[^"\\]|\\.)*")(.*)$/.exec(line);
  if (!m) throw new Error(`line ${lineNumber}: cannot read token ${JSON.stringify(line)}`);
  const [, finality, status = "plain", literal = '""', rest = ""] = m;
  if (!STATUS_WORDS.has(status)) throw new Error(`line ${lineNumber}: unknown status ${status}`);
  const token: WireToken = { text: JSON.parse(literal) as string, is_final: finality === "final" };
  if (status !== "plain") token.translation_status = status;
  for (const attr of rest.trim().split(/\s+/).filter(Boolean)) {
    let a: RegExpExecArray | null;
    if ((a = /^lang=(\S+)$/.exec(attr))) token.language = a[1] ?? "";
    else if ((a = /^speaker=(\S*)$/.exec(attr))) token.speaker = a[1] ?? "";
    else if ((a = /^(\d+)-(\d+)ms$/.exec(attr))) {
      token.start_ms = Number(a[1]);
      token.end_ms = Number(a[2]);
    } else if ((a = /^@(\d+)ms$/.exec(attr))) token.start_ms = Number(a[1]);
    else throw new Error(`line ${lineNumber}: unknown attribute ${attr}`);
  }
  return token;
}

/** The responses of a script as wire objects (snake_case members), in order. */
export function wireResponses(script: string): WireResponse[] {
  const out: WireResponse[] = [];
  let current: WireResponse | null = null;
  script.split("\n").forEach((raw, index) => {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) return;
    if (/^-{3,}$/.test(line)) {
      if (current) out.push(current);
      current = null;
      return;
    }
    current ??= { tokens: [] };
    let m: RegExpExecArray | null;
    if (line === "finished") current.finished = true;
    else if ((m = /^processed=(\d+)ms$/.exec(line))) current.total_audio_proc_ms = Number(m[1]);
    else current.tokens.push(parseToken(line, index + 1));
  });
  if (current) out.push(current);
  return out;
}

/** The responses of a script, decoded as the engine decodes frames from the wire. */
export function responses(script: string): SpeechResponse[] {
  return wireResponses(script).map((wire) => {
    const decoded = decodeFrame(JSON.stringify(wire));
    if (decoded.kind !== "response") throw new Error(`script response did not decode: ${JSON.stringify(wire)}`);
    return decoded.response;
  });
}

/** All final text the service sent, markers left out: what released rows must add up to. */
export function finalTexts(all: readonly SpeechResponse[]): { original: string; translation: string } {
  let original = "";
  let translation = "";
  for (const response of all) {
    for (const token of response.tokens) {
      if (!token.isFinal || token.text === "<end>" || token.text === "<fin>") continue;
      if (token.translationStatus === "translation") translation += token.text;
      else original += token.text;
    }
  }
  return { original, translation };
}
