// The 126 message keys in their 19 families (plural variants are the key, a dot
// and a plural category, and are not listed). Catalogues live in ui/locales/<locale>.json.

export const MESSAGE_KEYS = [
  // action (9)
  "action.close", "action.dismiss", "action.overlay", "action.overlayHelp", "action.overlayLock",
  "action.overlayLockHelp", "action.settings", "action.start", "action.stop",
  // advice (2)
  "advice.configurationRejected", "advice.serviceUnavailable",
  // app (2)
  "app.name", "app.tagline",
  // cloud.error (4)
  "cloud.error.clientOutdated", "cloud.error.network", "cloud.error.rateLimited",
  "cloud.error.serviceUnavailable",
  // diagnostics (4)
  "diagnostics.copied", "diagnostics.copy", "diagnostics.forceEndpoint",
  "diagnostics.forceEndpointHelp",
  // display (2)
  "display.original", "display.originalHelp",
  // font (4)
  "font.large", "font.medium", "font.size", "font.small",
  // lane (2)
  "lane.computer", "lane.room",
  // lang (7)
  "lang.auto", "lang.choose", "lang.common", "lang.more", "lang.offline", "lang.theySpeak",
  "lang.translateInto",
  // microphone (5)
  "microphone.device", "microphone.notConnected", "microphone.notConnectedHelp",
  "microphone.systemDefault", "microphone.systemDefaultNamed",
  // notice.action (6)
  "notice.action.downloadUpdate", "notice.action.openMicrophonePrivacy",
  "notice.action.openSoundSettings", "notice.action.restartToUpdate", "notice.action.retry",
  "notice.action.update",
  // notice (23)
  "notice.audioFailed", "notice.chooseFirst", "notice.idleStopped", "notice.micFallback",
  "notice.micPermission", "notice.micSilent", "notice.noMicrophone", "notice.noOutput",
  "notice.offlineEnglishOnly", "notice.offlineNoTranslation",
  "notice.readAloudFailed", "notice.readAloudOff", "notice.reconnectFailed", "notice.reconnected",
  "notice.serverSaid", "notice.switchedLanguage", "notice.switchedTo.both",
  "notice.switchedTo.computer", "notice.switchedTo.room", "notice.transcriptCopied",
  "notice.transcriptCopyFailed", "notice.transcriptSaveFailed", "notice.transcriptSaved",
  // readAloud (10)
  "readAloud.help", "readAloud.micNote", "readAloud.pace", "readAloud.pace.faster",
  "readAloud.pace.fastest", "readAloud.pace.natural", "readAloud.toggle", "readAloud.voice",
  "readAloud.voiceFemale", "readAloud.voiceMale",
  // settings (6)
  "settings.diagnostics", "settings.general", "settings.interfaceLanguage", "settings.microphone",
  "settings.readAloud", "settings.updates",
  // source (4)
  "source.both", "source.computer", "source.label", "source.room",
  // stage (4)
  "stage.chooseSource", "stage.pressStart", "stage.waitingComputer", "stage.waitingRoom",
  // status (4)
  "status.connecting", "status.listening", "status.reconnecting", "status.stopping",
  // transcript (11)
  "transcript.copy", "transcript.copyHelp", "transcript.dropped", "transcript.fileName",
  "transcript.heading", "transcript.save", "transcript.saveHelp", "transcript.saveTitle",
  "transcript.typeSrt", "transcript.typeText", "transcript.typeVtt",
  // update (17)
  "update.check", "update.checkFailed", "update.checking", "update.downloadFailed",
  "update.downloading", "update.downloadingPercent", "update.installFailed", "update.installing",
  "update.off", "update.openStore", "update.portable", "update.portableShort", "update.ready",
  "update.readyShort", "update.store", "update.upToDate", "update.version",
] as const;

export type MessageKey = (typeof MESSAGE_KEYS)[number];

/** Values substituted into a text's {name} placeholders. */
export type MessageParams = Readonly<Record<string, string | number>>;
