// Which engine a page captions with, from what the host offers and the saved choice.
import { describe, expect, it } from "vitest";
import type { ShellConfig } from "../host/native";
import { resolveSpeechEngine } from "./speech-engine";

const LOCAL: ShellConfig = {
  stt_url: "ws://127.0.0.1:40001/transcribe-websocket",
  tts_url: "ws://127.0.0.1:40001/tts-websocket",
  service_url: "http://127.0.0.1:40001",
  update_url: "https://updates.example.com",
  web_host: "https://ardeno.app",
  speech_engine: "local",
  offline_targets: ["es"],
};
const ONLINE = {
  stt_url: "wss://stt.example.com/transcribe-websocket",
  tts_url: "wss://tts.example.com/tts-websocket",
  service_url: "https://keys.example.com",
};
const BOTH: ShellConfig = { ...LOCAL, online_speech: ONLINE };
const ONLINE_ONLY: ShellConfig = { ...LOCAL, ...ONLINE, speech_engine: "online", offline_targets: [] };

describe("speech engine", () => {
  it.each<[string, ShellConfig, unknown, "local" | "online", string, boolean]>([
    ["local engine alone, whatever is saved", LOCAL, "online", "local", LOCAL.service_url, false],
    ["online service alone, whatever is saved", ONLINE_ONLY, "local", "online", ONLINE.service_url, false],
    ["both, nothing saved: the local engine", BOTH, undefined, "local", LOCAL.service_url, true],
    ["both, saved local", BOTH, "local", "local", LOCAL.service_url, true],
    ["both, saved online", BOTH, "online", "online", ONLINE.service_url, true],
    ["both, a foreign saved value: the local engine", BOTH, "Online", "local", LOCAL.service_url, true],
  ])("%s", (_name, config, saved, engine, serviceUrl, choosable) => {
    const resolved = resolveSpeechEngine(config, saved);
    expect([resolved.engine, resolved.serviceUrl, resolved.choosable]).toEqual([engine, serviceUrl, choosable]);
    // The three addresses always come from the same engine, and only the local one is offline.
    const own = engine === "local" ? LOCAL : ONLINE;
    expect([resolved.sttUrl, resolved.ttsUrl]).toEqual([own.stt_url, own.tts_url]);
    expect(resolved.offline !== null).toBe(engine === "local");
  });
});
