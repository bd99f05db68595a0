// The Traditional Chinese display of Simplified Chinese translations: OpenCC's "s2tw" conversion,
// then the Taiwan phrase overrides. The dictionaries arrive on demand, as a chunk of their own.
import { phraseOverrides } from "./phrase-overrides";

export type TextConversion = (text: string) => string;

const IDEOGRAPH = /\p{Ideographic}/u;

export function toTraditionalDisplay(text: string, s2tw: TextConversion): string {
  // Latin text, digits and kana need no dictionary lookup at all.
  if (!IDEOGRAPH.test(text)) return text;
  let converted = s2tw(text);
  for (const [source, replacement] of phraseOverrides) {
    if (converted.includes(source)) converted = converted.replaceAll(source, replacement);
  }
  return converted;
}

/** Loads the s2tw dictionaries (a separate chunk) and yields the display conversion. */
export async function loadTraditionalDisplay(
  load: () => Promise<{ createS2tw(): TextConversion }> = () => import("./s2tw"),
): Promise<TextConversion> {
  const { createS2tw } = await load();
  const s2tw = createS2tw();
  return (text) => toTraditionalDisplay(text, s2tw);
}
