// Audio helpers of the devservice: reading WAV, speech from flite, resampling and 16-bit conversion.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface PcmAudio {
  sampleRate: number;
  /** Mono samples in [-1, 1]. */
  samples: Float32Array;
}

/** Reads a PCM WAV file (8/16-bit integer or 32-bit float); several channels are mixed down. */
export function parseWav(bytes: Uint8Array): PcmAudio {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") throw new Error("not a WAV file");
  let format = 0;
  let channels = 1;
  let sampleRate = 0;
  let bits = 0;
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = tag(at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === "fmt ") {
      format = view.getUint16(body, true);
      channels = view.getUint16(body + 2, true);
      sampleRate = view.getUint32(body + 4, true);
      bits = view.getUint16(body + 14, true);
    } else if (id === "data") {
      const end = Math.min(bytes.length, body + size);
      const width = bits / 8;
      const frames = Math.floor((end - body) / (width * channels));
      const samples = new Float32Array(frames);
      for (let i = 0; i < frames; i++) {
        let sum = 0;
        for (let c = 0; c < channels; c++) {
          const p = body + (i * channels + c) * width;
          if (format === 3 && bits === 32) sum += view.getFloat32(p, true);
          else if (bits === 16) sum += view.getInt16(p, true) / 32768;
          else if (bits === 8) sum += (view.getUint8(p) - 128) / 128;
          else throw new Error(`unsupported WAV sample format ${format}/${bits}`);
        }
        samples[i] = sum / channels;
      }
      if (sampleRate <= 0) throw new Error("WAV data before its format chunk");
      return { sampleRate, samples };
    }
    at = body + size + (size % 2);
  }
  throw new Error("WAV file without data");
}

/** Linear-interpolation resampler; good enough for speech that only a detector or a demo listens to. */
export function resample(samples: Float32Array, fromRate: number, toRate: number): Float32Array {
  if (fromRate === toRate || samples.length === 0) return samples.slice();
  const outLength = Math.max(1, Math.round((samples.length * toRate) / fromRate));
  const out = new Float32Array(outLength);
  const step = fromRate / toRate;
  const last = samples.length - 1;
  for (let i = 0; i < outLength; i++) {
    const pos = i * step;
    const i0 = Math.min(Math.floor(pos), last);
    const i1 = Math.min(i0 + 1, last);
    const frac = pos - i0;
    out[i] = (samples[i0] ?? 0) * (1 - frac) + (samples[i1] ?? 0) * frac;
  }
  return out;
}

export function toInt16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i] ?? 0));
    out[i] = Math.round(v * 32767);
  }
  return out;
}

export function float32LeBytes(samples: Float32Array): Buffer {
  const out = Buffer.alloc(samples.length * 4);
  for (let i = 0; i < samples.length; i++) out.writeFloatLE(samples[i] ?? 0, i * 4);
  return out;
}

/** A gently enveloped sine, used when no speech synthesiser is installed. */
export function tone(durationMs: number, sampleRate: number, frequency = 440): Float32Array {
  const n = Math.max(1, Math.round((durationMs * sampleRate) / 1000));
  const out = new Float32Array(n);
  const fade = Math.min(n / 2, sampleRate * 0.02);
  for (let i = 0; i < n; i++) {
    const envelope = Math.min(1, i / fade, (n - 1 - i) / fade);
    out[i] = 0.2 * envelope * Math.sin((2 * Math.PI * frequency * i) / sampleRate);
  }
  return out;
}

/** Speaks the text with flite; null when flite is missing or fails. */
export async function fliteSpeech(text: string): Promise<PcmAudio | null> {
  const dir = await mkdtemp(join(tmpdir(), "ardeno-flite-"));
  try {
    const file = join(dir, "speech.wav");
    const ok = await new Promise<boolean>((resolve) => {
      const child = spawn("flite", ["-t", text, "-o", file], { stdio: "ignore" });
      child.on("error", () => resolve(false));
      child.on("exit", (code) => resolve(code === 0));
    });
    if (!ok) return null;
    const audio = parseWav(await readFile(file));
    return audio.samples.length > 0 ? audio : null;
  } catch {
    return null;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
