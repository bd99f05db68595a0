// "Ardeno voice" over the host: the virtual microphone call apps record, `voice_open` with its
// events channel, and the voice handed over in ordered chunks of 16-bit samples.
import { hostCall } from "./host-error";
import type { Channel, NativeShell } from "./native";

/** Why the host could not make the device, in the host's words. */
export type CallVoiceFailure = "permission" | "unsupported" | "no_server" | "failed";
/** Why my own voice could not go into the device: also that there is no microphone to take it from. */
export type OwnVoiceFailure = CallVoiceFailure | "microphone";

export type OwnVoiceAnswer = { ok: true } | { ok: false; failure: OwnVoiceFailure; detail: string };

export type CallVoiceEvent =
  /** Everything handed over up to `seq` has played. */
  | { kind: "drained"; seq: number }
  /** The device went away; nothing plays any more. */
  | { kind: "ended"; detail: string };

export interface CallVoiceDevice {
  /** Queues mono samples at the device's rate (48 kHz); answers the number "drained" reports once they played. */
  play(samples: Int16Array): number;
  /** Drops what has not played; answers the number "drained" then reports. */
  flush(): number;
  /**
   * Mixes my microphone (the one the microphone lane records for `microphoneId`, null for the
   * default) into the device, quieter, in place of any before; or takes it out.
   */
  ownVoice(on: boolean, microphoneId: string | null): Promise<OwnVoiceAnswer>;
  close(): Promise<void>;
}

export type CallVoiceOpened = { ok: true; device: CallVoiceDevice } | { ok: false; failure: CallVoiceFailure; detail: string };

/** The samples of one `voice_play`: about 170 ms, a message of 22 kB. */
export const VOICE_CHUNK_SAMPLES = 8192;

const FAILURES: readonly CallVoiceFailure[] = ["permission", "unsupported", "no_server", "failed"];
const OWN_VOICE_FAILURES: readonly OwnVoiceFailure[] = [...FAILURES, "microphone"];

/** A host answer `{failure, detail}` as a refusal; an unknown failure counts as "failed". */
function refusal<F extends string>(answer: unknown, known: readonly F[], fallback: F): { ok: false; failure: F; detail: string } {
  const record = (answer ?? {}) as { failure?: unknown; detail?: unknown };
  const failure = known.find((f) => f === record.failure) ?? fallback;
  return { ok: false, failure, detail: typeof record.detail === "string" ? record.detail : "" };
}

function isVoiceEvent(message: unknown): message is CallVoiceEvent {
  const m = message as Record<string, unknown> | null;
  if (typeof m !== "object" || m === null) return false;
  return (m.kind === "drained" && typeof m.seq === "number") || (m.kind === "ended" && typeof m.detail === "string");
}

/** Little-endian samples as base64. */
export function samplesToBase64(samples: Int16Array): string {
  let text = "";
  for (const sample of samples) text += String.fromCharCode(sample & 0xff, (sample >> 8) & 0xff);
  return btoa(text);
}

export async function openCallVoice(shell: NativeShell, onEvent: (event: CallVoiceEvent) => void): Promise<CallVoiceOpened> {
  const events: Channel = shell.createChannel((message) => {
    if (isVoiceEvent(message)) onEvent(message);
  });
  let answer: unknown;
  try {
    answer = await hostCall(() => shell.invoke("voice_open", { events: events.arg }));
  } catch (error) {
    events.close();
    throw error;
  }
  const record = (answer ?? {}) as { id?: unknown };
  if (typeof record.id !== "number") {
    events.close();
    return refusal(answer, FAILURES, "failed");
  }
  const id = record.id;
  let seq = 0;
  // Play and flush are not awaited: the host takes them in order, and a lost one only loses sound.
  const send = (command: string, args: Record<string, unknown>) => {
    seq += 1;
    shell.invoke(command, { id, seq, ...args }).catch(() => {});
    return seq;
  };
  return {
    ok: true,
    device: {
      play(samples) {
        for (let at = 0; at < samples.length; at += VOICE_CHUNK_SAMPLES) {
          send("voice_play", { pcm: samplesToBase64(samples.subarray(at, at + VOICE_CHUNK_SAMPLES)) });
        }
        return seq;
      },
      flush: () => send("voice_flush", {}),
      async ownVoice(on, microphoneId) {
        const answer = await hostCall(() => shell.invoke("voice_own_voice", { id, on, microphoneId }));
        // Taken out: nothing to report. Mixed: an empty record.
        const failed = typeof answer === "object" && answer !== null && "failure" in answer;
        return failed ? refusal(answer, OWN_VOICE_FAILURES, "failed") : { ok: true };
      },
      close: () => hostCall(async () => void (await shell.invoke("voice_close", { id }))).finally(() => events.close()),
    },
  };
}
