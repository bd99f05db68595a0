// Capture over the host: the wire records of the capture commands and
// `startCapture` with its PCM and events channels.
import { hostCall } from "./host-error";
import type { Channel, NativeShell } from "./native";
import { decodePcm } from "./pcm";

export type CaptureSource = "microphone" | "system";

/** Options of `audio_start`; every field may be absent. */
export interface StartOptions {
  communications?: boolean;
  forceEndpointLoopback?: boolean;
  microphoneId?: string | null;
}

export type CaptureBackend = "microphone" | "process_loopback" | "endpoint_loopback";

export type CaptureEndReason =
  "start_failed" | "no_device" | "permission_denied" | "device_invalidated" | "read_failed" | "default_device_changed";

/** One message of a capture's events channel. */
export type CaptureEvent =
  | {
      kind: "started";
      source: CaptureSource;
      backend: CaptureBackend;
      device: string | null;
      fallback_reason: string | null;
    }
  | { kind: "ended"; reason: CaptureEndReason; detail: string | null };

/** One entry of the host's microphone list. */
export interface MicrophoneInfo {
  id: string;
  name: string;
  is_default: boolean;
}

export interface CaptureHandle {
  /** Sends `audio_stop` with the capture's id, then closes its channels. */
  stop(): Promise<void>;
}

export type FrameCallback = (samples: Int16Array) => void;
export type CaptureEventCallback = (event: CaptureEvent) => void;

function isCaptureEvent(message: unknown): message is CaptureEvent {
  const kind = (message as { kind?: unknown } | null)?.kind;
  return typeof message === "object" && (kind === "started" || kind === "ended");
}

/**
 * Creates the PCM and events channels, sends `audio_start` with them and answers the handle once
 * the host has answered the capture id. Messages may arrive before the id; they are delivered.
 */
export async function startCapture(
  shell: NativeShell,
  source: CaptureSource,
  options: StartOptions,
  onFrame: FrameCallback,
  onEvent: CaptureEventCallback,
): Promise<CaptureHandle> {
  const pcm: Channel = shell.createChannel((message) => onFrame(decodePcm(message)));
  const events: Channel = shell.createChannel((message) => {
    if (isCaptureEvent(message)) onEvent(message);
  });
  const close = () => {
    pcm.close();
    events.close();
  };

  let id: unknown;
  try {
    id = await hostCall(() => shell.invoke("audio_start", { source, options, pcm: pcm.arg, events: events.arg }));
  } catch (error) {
    close();
    throw error;
  }

  let stopped: Promise<void> | null = null;
  return {
    stop() {
      stopped ??= hostCall(async () => {
        await shell.invoke("audio_stop", { id });
      }).finally(close);
      return stopped;
    },
  };
}

/** The host's microphone list, entries that are not microphone records left out. */
export async function listMicrophones(shell: NativeShell): Promise<MicrophoneInfo[]> {
  const answer = await hostCall(() => shell.invoke("audio_microphones"));
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (entry): entry is MicrophoneInfo =>
      typeof entry === "object" &&
      entry !== null &&
      typeof (entry as MicrophoneInfo).id === "string" &&
      typeof (entry as MicrophoneInfo).name === "string" &&
      typeof (entry as MicrophoneInfo).is_default === "boolean",
  );
}
