// Speaker admission: which diarization label a token counts for.

export const SPEAKER_ADMISSION_MS = 2500;

/** Diarization labels are noisy: a new label becomes a speaker only after 2.5 s of speech. */
export class SpeakerAdmission {
  private readonly admitted = new Set<string>();
  private readonly pending = new Map<string, number>();
  private active: string | null = null;

  /** The token's speaker, and the label if this token admitted it as a new speaker. */
  attribute(label: string | null | undefined, startMs?: number, endMs?: number): { speaker: string | null; admitted: string | null } {
    if (!label) return { speaker: null, admitted: null };
    if (this.admitted.has(label)) {
      this.active = label;
      return { speaker: label, admitted: null };
    }
    if (this.admitted.size === 0) {
      this.admitted.add(label);
      this.active = label;
      return { speaker: label, admitted: null };
    }
    const duration = startMs !== undefined && endMs !== undefined && endMs > startMs ? endMs - startMs : 0;
    const total = (this.pending.get(label) ?? 0) + duration;
    if (total < SPEAKER_ADMISSION_MS) {
      this.pending.set(label, total);
      return { speaker: this.active, admitted: null };
    }
    this.pending.delete(label);
    this.admitted.add(label);
    this.active = label;
    return { speaker: label, admitted: label };
  }
}
