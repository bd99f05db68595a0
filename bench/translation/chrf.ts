// chrF (Popović, 2015): the F-score of character n-grams (1 to 6, blanks removed) between a
// translation and its reference, recall weighted twice as much as precision (β = 2). Precision
// and recall are averaged over the n-gram orders; a corpus score sums the counts of all its
// sentences first. 0 shares nothing with the reference, 1 is the reference.

const MAX_ORDER = 6;
const BETA = 2;

function ngrams(text: string, order: number): Map<string, number> {
  const chars = Array.from(text.replace(/\s+/gu, ""));
  const counts = new Map<string, number>();
  for (let i = 0; i + order <= chars.length; i++) {
    const gram = chars.slice(i, i + order).join("");
    counts.set(gram, (counts.get(gram) ?? 0) + 1);
  }
  return counts;
}

interface OrderCounts {
  matched: number;
  hypothesis: number;
  reference: number;
}

export function chrf(pairs: readonly { hypothesis: string; reference: string }[]): number {
  const orders: OrderCounts[] = Array.from({ length: MAX_ORDER }, () => ({ matched: 0, hypothesis: 0, reference: 0 }));
  for (const { hypothesis, reference } of pairs) {
    orders.forEach((counts, index) => {
      const hyp = ngrams(hypothesis, index + 1);
      const ref = ngrams(reference, index + 1);
      for (const [gram, count] of hyp) {
        counts.hypothesis += count;
        counts.matched += Math.min(count, ref.get(gram) ?? 0);
      }
      for (const count of ref.values()) counts.reference += count;
    });
  }
  // Orders that neither side is long enough for say nothing either way.
  const used = orders.filter((o) => o.hypothesis > 0 || o.reference > 0);
  if (used.length === 0) return 1;
  const precision = used.reduce((sum, o) => sum + (o.hypothesis ? o.matched / o.hypothesis : 0), 0) / used.length;
  const recall = used.reduce((sum, o) => sum + (o.reference ? o.matched / o.reference : 0), 0) / used.length;
  if (precision === 0 && recall === 0) return 0;
  const b2 = BETA * BETA;
  return ((1 + b2) * precision * recall) / (b2 * precision + recall);
}
