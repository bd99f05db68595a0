// Unicode's own conformance file for extended grapheme clusters, run against `graphemes`.
// The file comes from Debian's unicode-data package and may be older than the runtime's ICU.
// Lines whose expectation rests on a character whose Extended_Pictographic property changed
// between the file's Unicode version and the runtime's, at a place where rule GB11 (emoji joined
// by ZWJ) reads it, are skipped and listed: with version 15.0 of the file and ICU's Unicode 17
// that is the line "÷ 2701 × 200D × 2701 ÷" (U+2701 UPPER BLADE SCISSORS is no longer
// Extended_Pictographic, so GB11 no longer joins it).
import { existsSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { graphemes } from "./text";

const TEST_FILE = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";
const EMOJI_DATA = "/usr/share/unicode/emoji/emoji-data.txt";

interface Case {
  line: number;
  source: string;
  clusters: string[];
  codePoints: number[];
}

function parseCases(text: string): Case[] {
  const cases: Case[] = [];
  text.split("\n").forEach((raw, index) => {
    const data = raw.split("#")[0]?.trim() ?? "";
    if (data === "") return;
    const clusters: string[] = [];
    const codePoints: number[] = [];
    let current = "";
    for (const part of data.split(/\s+/)) {
      if (part === "÷") {
        if (current !== "") clusters.push(current);
        current = "";
      } else if (part !== "×") {
        const cp = parseInt(part, 16);
        codePoints.push(cp);
        current += String.fromCodePoint(cp);
      }
    }
    cases.push({ line: index + 1, source: data, clusters, codePoints });
  });
  return cases;
}

/** Code points listed as Extended_Pictographic in the emoji data of the file's Unicode version. */
function fileExtendedPictographic(): Set<number> | null {
  if (!existsSync(EMOJI_DATA)) return null;
  const set = new Set<number>();
  for (const raw of readFileSync(EMOJI_DATA, "utf8").split("\n")) {
    const m = /^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*Extended_Pictographic\b/.exec(raw);
    if (!m?.[1]) continue;
    const from = parseInt(m[1], 16);
    const to = m[2] ? parseInt(m[2], 16) : from;
    for (let cp = from; cp <= to; cp++) set.add(cp);
  }
  return set;
}

const runtimeExtPict = (cp: number) => /\p{Extended_Pictographic}/u.test(String.fromCodePoint(cp));
const isExtend = (cp: number) => /[\p{Grapheme_Extend}\p{Emoji_Modifier}]/u.test(String.fromCodePoint(cp));

/** GB11 (ExtPict Extend* ZWJ × ExtPict) reads a character whose property differs between versions. */
function gb11ReadsChangedProperty(cps: readonly number[], fileExt: Set<number>): boolean {
  const changed = (cp: number) => fileExt.has(cp) !== runtimeExtPict(cp);
  const eitherExt = (cp: number) => fileExt.has(cp) || runtimeExtPict(cp);
  for (let i = 0; i + 1 < cps.length; i++) {
    if (cps[i] !== 0x200d) continue;
    let j = i - 1;
    while (j >= 0 && isExtend(cps[j] ?? 0)) j--;
    const left = cps[j];
    const right = cps[i + 1] ?? 0;
    if (left === undefined || !eitherExt(left) || !eitherExt(right)) continue;
    if (changed(left) || changed(right)) return true;
  }
  return false;
}

describe("GraphemeBreakTest.txt", () => {
  const present = existsSync(TEST_FILE);
  const name = present ? "segments every line as Unicode's file does" : `skipped: ${TEST_FILE} not found (install Debian's unicode-data)`;
  it.skipIf(!present)(name, () => {
    const text = readFileSync(TEST_FILE, "utf8");
    const version = /GraphemeBreakTest-([\d.]+)\.txt/.exec(text)?.[1] ?? "unknown";
    const cases = parseCases(text);
    expect(cases.length).toBeGreaterThan(500);

    const fileExt = fileExtendedPictographic();
    const skipped = fileExt === null ? [] : cases.filter((c) => gb11ReadsChangedProperty(c.codePoints, fileExt));
    const failures = cases
      .filter((c) => !skipped.includes(c))
      .filter((c) => JSON.stringify(graphemes(c.clusters.join(""))) !== JSON.stringify(c.clusters))
      .map((c) => `line ${c.line}: ${c.source}`);

    if (skipped.length > 0) {
      console.info(
        `GraphemeBreakTest ${version} vs ICU Unicode ${process.versions.unicode ?? "?"}: skipped ` +
          skipped.map((c) => `line ${c.line} (${c.source})`).join(", ") +
          " — Extended_Pictographic changed for a character that rule GB11 reads there",
      );
    }
    expect(skipped.length).toBeLessThan(10);
    expect(failures).toEqual([]);
  });
});
