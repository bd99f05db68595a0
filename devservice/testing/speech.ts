// Speech audio for devservice tests: flite sentences, silence and PCM frames.
import { fliteSpeech, resample, toInt16 } from "../audio.js";
import { BLOCK_SAMPLES, SAMPLE_RATE } from "../../ui/engine/audio-blocks.js";

const cache = new Map<string, Int16Array>();

/** The text spoken by flite, as 16 kHz mono 16-bit samples (what a capture lane sends). */
export async function spokenPcm(text: string): Promise<Int16Array> {
  const hit = cache.get(text);
  if (hit) return hit;
  const audio = await fliteSpeech(text);
  if (!audio) throw new Error("flite is not available (install the Debian package flite)");
  const pcm = toInt16(resample(audio.samples, audio.sampleRate, SAMPLE_RATE));
  cache.set(text, pcm);
  return pcm;
}

/** Digital silence, or a faint noise floor when `noise` is given (RMS about that value). */
export function silencePcm(ms: number, noise = 0): Int16Array {
  const out = new Int16Array(Math.round((ms * SAMPLE_RATE) / 1000));
  if (noise > 0) {
    let seed = 12345;
    for (let i = 0; i < out.length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      out[i] = Math.round(((seed / 0xffffffff) * 2 - 1) * noise * 1.73 * 32767);
    }
  }
  return out;
}

export function concatPcm(...parts: Int16Array[]): Int16Array {
  const out = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** Cuts samples into 20 ms frames of 640 bytes, little-endian; the last partial frame is dropped. */
export function pcmFrames(samples: Int16Array, frameSamples = BLOCK_SAMPLES): Buffer[] {
  const frames: Buffer[] = [];
  for (let at = 0; at + frameSamples <= samples.length; at += frameSamples) {
    const frame = Buffer.alloc(frameSamples * 2);
    for (let i = 0; i < frameSamples; i++) frame.writeInt16LE(samples[at + i]!, i * 2);
    frames.push(frame);
  }
  return frames;
}
