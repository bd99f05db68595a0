// The first frame of every speech stream: the recipe as the service's start message, with the
// prior transcript as context shortened to the service's limit.
import { graphemeCount, lastGraphemes } from "./text";

export interface SessionRecipe {
  readonly translation: { readonly type: "one_way"; readonly targetLanguage: string };
  readonly languageHints: readonly string[];
  readonly profile: "listening";
  readonly pace: "balanced";
  readonly diarization: boolean;
  readonly context: null;
}

export const STT_MODEL = "stt-rt-v5";
export const CONTEXT_SIZE_LIMIT = 9000;
const CONTEXT_MIN_KEEP = 20;

const utf8 = new TextEncoder();

/** The service's own measure of a context: graphemes or half the UTF-8 bytes, whichever is more. */
function contextSize(context: { text: string }): number {
  const json = JSON.stringify(context).replaceAll("/", "\\/");
  return Math.max(graphemeCount(json), Math.floor(utf8.encode(json).length / 2));
}

/** The context to send for a prior transcript, shortened from the front to fit; null when none fits. */
export function fitContext(transcript: string): { text: string } | null {
  const candidate = { text: transcript };
  const size = contextSize(candidate);
  if (size <= CONTEXT_SIZE_LIMIT) return candidate;
  const keep = graphemeCount(transcript) - (size - CONTEXT_SIZE_LIMIT);
  if (keep < CONTEXT_MIN_KEEP) return null;
  const shorter = { text: lastGraphemes(transcript, keep) };
  return contextSize(shorter) <= CONTEXT_SIZE_LIMIT ? shorter : null;
}

/** The JSON text of the first frame of every stream. */
export function startMessage(recipe: SessionRecipe, priorTranscript: string | null): string {
  const message: Record<string, unknown> = {
    model: STT_MODEL,
    audio_format: "pcm_s16le",
    sample_rate: 16000,
    num_channels: 1,
  };
  if (recipe.languageHints.length > 0) message.language_hints = [...recipe.languageHints];
  message.enable_language_identification = true;
  if (recipe.diarization) message.enable_speaker_diarization = true;
  // "listening": the engine decides utterance ends itself.
  message.enable_endpoint_detection = false;
  if (priorTranscript !== null) {
    const context = fitContext(priorTranscript);
    if (context) message.context = context;
  }
  message.translation = { type: recipe.translation.type, target_language: recipe.translation.targetLanguage };
  return JSON.stringify(message);
}
