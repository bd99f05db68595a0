// Word error rate: the fewest substitutions, insertions and deletions that turn what was said
// into what was heard, per word said.

export function editDistance(a: readonly string[], b: readonly string[]): number {
  const row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    let diagonal = row[0]!;
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j]!;
      row[j] = Math.min(row[j]! + 1, row[j - 1]! + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.length]!;
}

export function wordErrorRate(said: readonly string[], heard: readonly string[]): number {
  return said.length === 0 ? 0 : editDistance(said, heard) / said.length;
}
