// Which speech engine captions: the local engine on this computer or the online service. The
// host says which exist; when both do, the user's saved choice picks one for the page's life.
import type { OfflineSpeech } from "./offline-speech";
import { offlineSpeechFrom } from "./offline-speech";
import type { ShellConfig } from "../host/native";

export type SpeechEngine = "local" | "online";
export const SPEECH_ENGINES: readonly SpeechEngine[] = ["local", "online"];

/** The addresses the page talks to, and what the local engine can do when it is the one. */
export interface SpeechEndpoints {
  engine: SpeechEngine;
  sttUrl: string;
  ttsUrl: string;
  serviceUrl: string;
  offline: OfflineSpeech | null;
  /** Both engines exist, so the user may choose between them. */
  choosable: boolean;
}

/**
 * The engine for this page: the host's own unless it also offers the online service beside the
 * local engine, in which case a saved choice of "online" or "local" wins.
 */
export function resolveSpeechEngine(config: ShellConfig, saved: unknown): SpeechEndpoints {
  const own: SpeechEndpoints = {
    engine: config.speech_engine === "local" ? "local" : "online",
    sttUrl: config.stt_url,
    ttsUrl: config.tts_url,
    serviceUrl: config.service_url,
    offline: offlineSpeechFrom(config),
    choosable: false,
  };
  const online = config.online_speech;
  if (own.engine !== "local" || !online) return own;
  if (saved !== "online") return { ...own, choosable: true };
  return {
    engine: "online",
    sttUrl: online.stt_url,
    ttsUrl: online.tts_url,
    serviceUrl: online.service_url,
    offline: null,
    choosable: true,
  };
}
