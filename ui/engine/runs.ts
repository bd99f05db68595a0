// Metadata of the open text: one run per appended piece (language, speaker, expectation) and
// the anchors that record where translation arrived relative to the original. Counts are
// grapheme clusters.

/** Whether the original will be translated: true, false, or not known (null). */
export type Expectation = boolean | null;

/** Metadata of one appended piece of text. */
export interface Run {
  readonly characterCount: number;
  readonly language: string | null;
  readonly speaker: string | null;
  readonly translationExpected: Expectation;
  readonly rawSpeaker: string | null;
}

export interface Anchor {
  readonly originalCount: number;
  readonly translationCount: number;
}

/** The value with the largest character total (ties: first in code-unit order); null when none. */
export function majority(runs: readonly Run[], field: "language" | "speaker", limit = Infinity): string | null {
  const totals = new Map<string, number>();
  let seen = 0;
  for (const run of runs) {
    if (seen >= limit) break;
    const count = Math.min(run.characterCount, limit - seen);
    seen += run.characterCount;
    const value = run[field];
    if (value !== null) totals.set(value, (totals.get(value) ?? 0) + count);
  }
  let best: string | null = null;
  let bestTotal = -1;
  for (const [value, total] of totals) {
    if (total > bestTotal || (total === bestTotal && best !== null && value < best)) {
      best = value;
      bestTotal = total;
    }
  }
  return best;
}

export function expectationOf(runs: readonly Run[]): Expectation {
  if (runs.some((r) => r.translationExpected === true)) return true;
  if (runs.some((r) => r.translationExpected === false)) return false;
  return null;
}

export function splitRuns(runs: readonly Run[], n: number): [Run[], Run[]] {
  const prefix: Run[] = [];
  const suffix: Run[] = [];
  let seen = 0;
  for (const run of runs) {
    const start = seen;
    seen += run.characterCount;
    if (seen <= n) prefix.push(run);
    else if (start >= n) suffix.push(run);
    else {
      prefix.push({ ...run, characterCount: n - start });
      suffix.push({ ...run, characterCount: seen - n });
    }
  }
  return [prefix, suffix];
}

export function shiftAnchors(anchors: readonly Anchor[], o: number, t: number): Anchor[] {
  return anchors
    .map((a) => ({ originalCount: a.originalCount - o, translationCount: a.translationCount - t }))
    .filter((a) => a.originalCount > 0 && a.translationCount > 0);
}
