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
  /** System only: the one app to capture, by its name and executable. */
  app?: AppIdentity | null;
}

/** An app as the host knows it across its streams and restarts. */
export interface AppIdentity {
  name: string;
  binary: string | null;
}

/** One entry of the host's list of apps that play sound. */
export interface SoundAppInfo extends AppIdentity {
  /** A `data:` URL of the app's icon, or null. */
  icon: string | null;
}

export type CaptureBackend = "microphone" | "process_loopback" | "endpoint_loopback" | "app_stream";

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
  | { kind: "ended"; reason: CaptureEndReason; detail: string | null }
  /** A capture of one app: whether the app plays sound now (the capture waits while it does not). */
  | { kind: "app"; playing: boolean };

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
  return typeof message === "object" && (kind === "started" || kind === "ended" || kind === "app");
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

function isSoundApp(entry: unknown): entry is SoundAppInfo {
  if (typeof entry !== "object" || entry === null) return false;
  const app = entry as Record<string, unknown>;
  return (
    typeof app.name === "string" &&
    app.name !== "" &&
    (typeof app.binary === "string" || app.binary === null) &&
    (typeof app.icon === "string" || app.icon === null)
  );
}

/**
 * Watches the apps that play sound: `onList` gets the host's list now and whenever it changes
 * (entries that are not app records left out). Answers the operation that ends the watch.
 */
export async function watchSoundApps(shell: NativeShell, onList: (apps: SoundAppInfo[]) => void): Promise<() => Promise<void>> {
  const channel = shell.createChannel((message) => {
    if (Array.isArray(message)) onList(message.filter(isSoundApp));
  });
  let id: unknown;
  try {
    id = await hostCall(() => shell.invoke("audio_apps_watch", { apps: channel.arg }));
  } catch (error) {
    channel.close();
    throw error;
  }
  return async () => {
    try {
      await hostCall(() => shell.invoke("audio_apps_unwatch", { id }));
    } finally {
      channel.close();
    }
  };
}
