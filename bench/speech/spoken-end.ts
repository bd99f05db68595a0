// Where a sentence made by flite ends: its clip runs on in a quiet tail of up to a quarter
// second, which a listener hears as the pause after it.

// A sample this loud (of 32767) counts as speech.
const SPEECH_LEVEL = 300;

/** Index of the last sample of `samples` loud enough to be speech, or its length if none is. */
export function lastSpokenSample(samples: Int16Array): number {
  for (let i = samples.length - 1; i >= 0; i--) if (Math.abs(samples[i]!) >= SPEECH_LEVEL) return i;
  return samples.length;
}
