// OpenCC's conversion steps over its text dictionaries: longest-match lookup, maximal-match
// segmentation and chained conversion. Plain maps instead of a character tree: they build several
// times faster and take a fraction of the memory, which matters for a 1 MB phrase list.

/** One dictionary in OpenCC's text form "source target|source target|…"; a later duplicate wins. */
export class Dictionary {
  private readonly entries = new Map<string, string>();
  /** By first UTF-16 unit: the length of the longest source starting with it, in units. */
  private readonly longest = new Map<number, number>();

  constructor(text: string) {
    if (text === "") return;
    for (const entry of text.split("|")) {
      const space = entry.indexOf(" ");
      if (space <= 0 || space === entry.length - 1) throw new TypeError(`malformed dictionary entry "${entry}"`);
      const source = entry.slice(0, space);
      this.entries.set(source, entry.slice(space + 1));
      const first = source.charCodeAt(0);
      if ((this.longest.get(first) ?? 0) < source.length) this.longest.set(first, source.length);
    }
  }

  get(source: string): string | undefined {
    return this.entries.get(source);
  }

  longestFrom(firstUnit: number): number {
    return this.longest.get(firstUnit) ?? 0;
  }
}

export interface Match {
  /** Length of the matched source, in UTF-16 units. */
  readonly length: number;
  readonly target: string;
}

/**
 * Dictionaries searched together: the longest source wins; for the same source, the earlier
 * dictionary. A cut through a surrogate pair never matches, as no source holds a lone surrogate.
 */
export class DictionaryGroup {
  constructor(private readonly dictionaries: readonly Dictionary[]) {}

  match(text: string, at: number): Match | null {
    const first = text.charCodeAt(at);
    let longest = 0;
    for (const dictionary of this.dictionaries) longest = Math.max(longest, dictionary.longestFrom(first));
    for (let length = Math.min(longest, text.length - at); length > 0; length--) {
      const source = text.slice(at, at + length);
      for (const dictionary of this.dictionaries) {
        const target = dictionary.get(source);
        if (target !== undefined) return { length, target };
      }
    }
    return null;
  }
}

/** Splits text at the longest dictionary matches; unmatched stretches stay whole segments. */
export function segment(text: string, group: DictionaryGroup): string[] {
  const segments: string[] = [];
  let unmatchedFrom = -1;
  for (let at = 0; at < text.length;) {
    const found = group.match(text, at);
    if (found) {
      if (unmatchedFrom >= 0) segments.push(text.slice(unmatchedFrom, at));
      unmatchedFrom = -1;
      segments.push(text.slice(at, at + found.length));
      at += found.length;
    } else {
      if (unmatchedFrom < 0) unmatchedFrom = at;
      at += unmatchedLength(text, at);
    }
  }
  if (unmatchedFrom >= 0) segments.push(text.slice(unmatchedFrom));
  return segments;
}

/** Replaces the longest match at each position, left to right; the rest is kept. */
export function convert(text: string, group: DictionaryGroup): string {
  let out = "";
  let keptFrom = 0;
  for (let at = 0; at < text.length;) {
    const found = group.match(text, at);
    if (found) {
      out += text.slice(keptFrom, at) + found.target;
      at += found.length;
      keptFrom = at;
    } else {
      at += unmatchedLength(text, at);
    }
  }
  return out + text.slice(keptFrom);
}

export interface ConversionConfig {
  /** Applied in turn to the whole text first. */
  readonly normalization: readonly DictionaryGroup[];
  readonly segmentation: DictionaryGroup;
  /** Applied in turn to each segment. */
  readonly conversion: readonly DictionaryGroup[];
}

export function converter(config: ConversionConfig): (text: string) => string {
  return (text) => {
    const normalized = config.normalization.reduce((t, group) => convert(t, group), text);
    return segment(normalized, config.segmentation)
      .map((part) => config.conversion.reduce((t, group) => convert(t, group), part))
      .join("");
  };
}

const codePointLength = (text: string, at: number) => ((text.codePointAt(at) ?? 0) > 0xffff ? 2 : 1);

/** Operands of an ideographic description character (⿰ takes two, ⿲ three). */
function descriptionArity(codePoint: number): number {
  if (codePoint === 0x2ff2 || codePoint === 0x2ff3) return 3;
  return codePoint >= 0x2ff0 && codePoint <= 0x2fff ? 2 : 0;
}

/** End of the ideographic description sequence at `at`, or 0 when none (or it is cut short). */
function descriptionEnd(text: string, at: number): number {
  const arity = descriptionArity(text.codePointAt(at) ?? 0);
  if (arity === 0) return 0;
  let end = at + codePointLength(text, at);
  for (let operand = 0; operand < arity; operand++) {
    if (end >= text.length) return 0;
    end = descriptionEnd(text, end) || end + codePointLength(text, end);
  }
  return end;
}

/**
 * How far to step past text no dictionary matches: one code point, or a whole ideographic
 * description sequence, whose components describe one character and must not be converted.
 */
function unmatchedLength(text: string, at: number): number {
  const end = descriptionEnd(text, at);
  return end > at ? end - at : codePointLength(text, at);
}
