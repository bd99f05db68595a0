// "Save transcript…" and "Copy transcript": the session transcript rendered in the user's
// language, saved through the host's save dialog or put on the clipboard; the outcome is a notice.
import type { TimerHandle, Timers } from "../state/timers";
import { errorText } from "../host/host-error";
import { addNotice, dismissNotices, type Notice } from "../state/notices";
import { fileNameOf, type SavedFile, type SaveFileRequest } from "../host/save-file";
import type { AppStore } from "../state/state";
import type { Translator } from "../i18n/translator";
import { clock, plainText, renderTranscript, type FormatOptions, type TranscriptFormat } from "./formats";
import type { SessionTranscript, TranscriptSnapshot } from "./session-transcript";
import { platformLanguageNames } from "../i18n/language-names";
import { formattingLocale } from "../i18n/locales";
import type { Log } from "../state/diagnostics-log";

export interface TranscriptPart {
  /** Completes when the file was saved, the user cancelled, or the failure was shown. */
  save(): Promise<void>;
  /** Completes when the text is on the clipboard or the failure was shown. */
  copy(): Promise<void>;
}

export interface TranscriptActionDeps {
  store: AppStore;
  transcript: SessionTranscript;
  translator: Pick<Translator, "t" | "date" | "locale">;
  saveFile(request: SaveFileRequest): Promise<SavedFile | null>;
  writeClipboard(text: string): Promise<void>;
  timers: Timers;
  log: Log;
}

const NOTICE_ID = "transcript";
const DISMISS_MS = 6000;

const FILE_TYPES: readonly { format: TranscriptFormat; label: "transcript.typeText" | "transcript.typeSrt" | "transcript.typeVtt" }[] = [
  { format: "text", label: "transcript.typeText" },
  { format: "srt", label: "transcript.typeSrt" },
  { format: "vtt", label: "transcript.typeVtt" },
];

export function createTranscriptActions(deps: TranscriptActionDeps): TranscriptPart {
  const { store, transcript, translator, timers, log } = deps;
  const { t } = translator;
  const formatting = formattingLocale(translator.locale);
  let dismissTimer: TimerHandle | null = null;

  const notify = (notice: Notice) => {
    dismissTimer?.cancel();
    dismissTimer = null;
    addNotice(store, notice);
    // Good news goes away by itself; a failure stays until the user has read it.
    if (notice.level === "info") {
      dismissTimer = timers.after(DISMISS_MS, () => {
        dismissTimer = null;
        dismissNotices(store, NOTICE_ID);
      });
    }
  };

  const options = ({ startedAt, droppedUntilMs, conversation }: TranscriptSnapshot): FormatOptions => ({
    showOriginal: store.get().showOriginal,
    laneNames: conversation
      ? { microphone: t("lane.me"), system: t("lane.them") }
      : { microphone: t("lane.room"), system: t("lane.computer") },
    languageName: (code) => platformLanguageNames(code, formatting) ?? code,
    droppedNote: t("transcript.dropped", { time: clock(droppedUntilMs, "text") }),
    heading: t("transcript.heading", { date: translator.date(startedAt, { dateStyle: "long", timeStyle: "short" }) }),
  });

  return {
    async save() {
      const snapshot = transcript.snapshot();
      if (snapshot.entries.length === 0) return;
      const formatOptions = options(snapshot);
      const request: SaveFileRequest = {
        title: t("transcript.saveTitle"),
        suggestedName: t("transcript.fileName", { date: fileDate(new Date(snapshot.startedAt)) }),
        choices: FILE_TYPES.map(({ format, label }) => ({
          label: t(label),
          extension: format === "text" ? "txt" : format,
          content: renderTranscript(format, snapshot, formatOptions),
        })),
      };
      try {
        const saved = await deps.saveFile(request);
        if (!saved) return;
        log(`transcript saved (${snapshot.entries.length} rows, ${saved.extension})`);
        notify({ id: NOTICE_ID, level: "info", key: "notice.transcriptSaved", params: { file: fileNameOf(saved.path) } });
      } catch (error) {
        log(`transcript not saved: ${errorText(error)}`);
        notify({ id: NOTICE_ID, level: "error", key: "notice.transcriptSaveFailed", detail: errorText(error) });
      }
    },
    async copy() {
      const snapshot = transcript.snapshot();
      if (snapshot.entries.length === 0) return;
      try {
        await deps.writeClipboard(plainText(snapshot, options(snapshot)));
        notify({ id: NOTICE_ID, level: "info", key: "notice.transcriptCopied" });
      } catch (error) {
        log(`transcript not copied: ${errorText(error)}`);
        notify({ id: NOTICE_ID, level: "error", key: "notice.transcriptCopyFailed", detail: errorText(error) });
      }
    },
  };
}

/** "2026-12-15 10-00": sorts by date, and has no character a file name cannot carry. */
export function fileDate(date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}-${two(date.getMinutes())}`;
}
