// The page's context: the actions and the translator reach every view through it, so a view
// rendered outside the root fails loudly instead of silently doing nothing.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Actions } from "./actions";
import type { OfflineSpeech } from "../state/offline-speech";
import type { SpeechEngine } from "../state/speech-engine";
import type { Translator } from "../i18n/translator";

/** What the views need of the translator. */
export type ViewTranslator = Pick<Translator, "t"> & { readonly locale: string };

export const ActionsContext = createContext<Actions | null>(null);
export const I18nContext = createContext<ViewTranslator | null>(null);
/** The local engine's abilities; null while the online service captions. */
export const OfflineContext = createContext<OfflineSpeech | null>(null);

export function useActions(): Actions {
  const actions = useContext(ActionsContext);
  if (!actions) throw new Error("ActionsContext missing");
  return actions;
}

export function useI18n(): ViewTranslator {
  const translator = useContext(I18nContext);
  if (!translator) throw new Error("I18nContext missing");
  return translator;
}
/** The engine in use when the user may choose between the local engine and the online service. */
export const SpeechChoiceContext = createContext<SpeechEngine | null>(null);
/**
 * True for the first screen only, until the rest of the page has loaded: the window is marked busy
 * and each language list holds just its chosen entry.
 */
export const StartingContext = createContext(false);
