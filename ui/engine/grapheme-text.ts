// Text kept together with its grapheme clusters for the transcript model.
import { graphemes, trimSpace } from "./text";

/**
 * Text kept together with its grapheme clusters, so that appending and cutting never segment
 * the whole text again. Appending re-segments only the last cluster with the new piece: every
 * rule that joins across a boundary looks no further back than the cluster before it.
 */
export class GraphemeText {
  private value = "";
  private parts: string[] = [];

  get text(): string {
    return this.value;
  }

  get clusters(): readonly string[] {
    return this.parts;
  }

  get count(): number {
    return this.parts.length;
  }

  /** Appends a piece; returns the number of graphemes added (0 for a lone combining mark). */
  append(piece: string): number {
    if (piece === "") return 0;
    const before = this.parts.length;
    const last = this.parts.pop();
    const added = graphemes(last === undefined ? piece : last + piece);
    for (const g of added) this.parts.push(g);
    this.value += piece;
    return this.parts.length - before;
  }

  /** Keeps the graphemes from `from` on. */
  dropFront(from: number): void {
    if (from <= 0) return;
    this.parts = this.parts.slice(from);
    this.value = this.parts.join("");
  }

  /** The text of the first n graphemes. */
  head(n: number): string {
    return this.parts.slice(0, n).join("");
  }

  clear(): void {
    this.value = "";
    this.parts = [];
  }

  /** Appends, and when longer than `limit` graphemes keeps only the last `keep`. */
  appendCapped(piece: string, limit: number, keep: number): void {
    this.append(piece);
    if (this.parts.length > limit) this.dropFront(this.parts.length - keep);
  }
}

/** The clusters of the text with `trimSpace` applied, segmenting again only if a cluster was cut into. */
export function trimmedClusters(clusters: readonly string[]): readonly string[] {
  let from = 0;
  let to = clusters.length;
  while (from < to && trimSpace(clusters[from] ?? "") === "") from++;
  while (to > from && trimSpace(clusters[to - 1] ?? "") === "") to--;
  const first = clusters[from] ?? "";
  const last = clusters[to - 1] ?? "";
  if (from < to && (trimSpace(first) !== first || trimSpace(last) !== last)) {
    return graphemes(trimSpace(clusters.slice(from, to).join("")));
  }
  return clusters.slice(from, to);
}
