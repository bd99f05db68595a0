// OpenCC's "s2tw" conversion (Simplified Chinese to Traditional Chinese, Taiwan standard
// characters). Loaded on demand as its own chunk: it carries about 1 MB of dictionaries.
import cjkCompatibility from "opencc-js/dict/CJK_Compatibility_Ideographs";
import stCharacters from "opencc-js/dict/STCharacters";
import stPhrases from "opencc-js/dict/STPhrases";
import stRegionalPhrases from "opencc-js/dict/STPhrases_GeneratedFromRegionalPhrases";
import twVariants from "opencc-js/dict/TWVariants";
import twVariantPhrases from "opencc-js/dict/TWVariantsPhrases";
import { converter, Dictionary, DictionaryGroup } from "./max-match";

/** Builds the conversion as OpenCC's s2tw configuration lays it out. */
export function createS2tw(): (text: string) => string {
  const phrases = [new Dictionary(stPhrases), new Dictionary(stRegionalPhrases)];
  return converter({
    normalization: [new DictionaryGroup([new Dictionary(cjkCompatibility)])],
    segmentation: new DictionaryGroup(phrases),
    conversion: [
      new DictionaryGroup([...phrases, new Dictionary(stCharacters)]),
      new DictionaryGroup([new Dictionary(twVariantPhrases), new Dictionary(twVariants)]),
    ],
  });
}
