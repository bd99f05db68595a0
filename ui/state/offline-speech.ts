// What the local speech engine can do, as the page learns it from the host: which choices of
// spoken and target language work offline, and the notices that say so.
import type { Notice } from "./notices";
import type { CaptionLanguage } from "../i18n/languages";

export interface OfflineSpeech {
  /** Base codes of the targets the engine translates English into. */
  readonly targets: ReadonlySet<string>;
}

/** The local engine's abilities, or null when the online service captions. */
export function offlineSpeechFrom(config: { speech_engine?: string; offline_targets?: readonly string[] }): OfflineSpeech | null {
  if (config.speech_engine !== "local") return null;
  return { targets: new Set(config.offline_targets ?? []) };
}

function base(code: string): string {
  return code.split("-")[0]!.toLowerCase();
}

/** The engine recognises English only. */
export function spokenWorksOffline(code: string): boolean {
  return base(code) === "en";
}

/** English captions need no translation; the other targets need a translation pair. */
export function targetWorksOffline(offline: OfflineSpeech, code: string): boolean {
  return base(code) === "en" || offline.targets.has(base(code));
}

export const OFFLINE_NOTICE_ID = "offlineSpeech";

/**
 * The notice for a session about to start on the local engine: an error that keeps it from
 * starting when the spoken language is not English, an info when the target cannot be
 * translated (captions show the original only), else none.
 */
export function offlineStartNotice(
  offline: OfflineSpeech,
  choice: { spoken: CaptionLanguage | null; target: CaptionLanguage | null },
  languageName: (code: string) => string,
): { notice: Notice; blocks: boolean } | null {
  if (choice.spoken !== null && !spokenWorksOffline(choice.spoken)) {
    return { notice: { id: OFFLINE_NOTICE_ID, level: "error", key: "notice.offlineEnglishOnly" }, blocks: true };
  }
  if (choice.target !== null && !targetWorksOffline(offline, choice.target)) {
    return {
      notice: {
        id: OFFLINE_NOTICE_ID,
        level: "info",
        key: "notice.offlineNoTranslation",
        params: { language: languageName(choice.target) },
      },
      blocks: false,
    };
  }
  return null;
}
