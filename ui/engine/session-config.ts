// What a session is built from: the user's choices, the lanes and scene of a source, the recipe
// shared by its lanes, and the capture options of each lane.
import { baseLanguage } from "../i18n/languages";
import { sameApp, type AppChoice, type AppState, type Lane, type Source } from "../state/state";
import type { SessionRecipe } from "./start-message";

export interface SessionConfig {
  readonly source: Source;
  readonly target: string;
  readonly spoken: string | null;
  readonly forceEndpointLoopback: boolean;
  readonly microphoneId: string | null;
  /** A call translated both ways; null for ordinary captions. */
  readonly conversation: Conversation | null;
  /** The one app the computer lane records; null for all computer audio. */
  readonly captureApp: AppChoice | null;
}

/** "Mine" is what I speak and read; the other person's speech is translated into it. */
export interface Conversation {
  readonly mine: string;
  readonly theirs: string;
}

export interface ReadConfigOptions {
  /**
   * The engine recognises English only: a conversation runs my English into their language on
   * the microphone lane alone, since their speech could not be recognised.
   */
  readonly englishOnly?: boolean;
}

export type Scene = "room" | "other";

export interface CaptureOptions {
  readonly communications: boolean;
  readonly forceEndpointLoopback: boolean;
  readonly microphoneId?: string;
  readonly app?: AppChoice;
}

const LANES: Readonly<Record<Source, readonly Lane[]>> = {
  room: ["microphone"],
  computer: ["system"],
  both: ["microphone", "system"],
};

export function lanesFor(source: Source): readonly Lane[] {
  return LANES[source];
}

export function sceneFor(source: Source): Scene {
  return source === "room" ? "room" : "other";
}

/**
 * The configuration in the store, or null while a choice is missing: source and target, or in
 * conversation mode both languages. A conversation listens to the microphone and the computer
 * whatever the source picker says.
 */
export function readConfig(state: AppState, options: ReadConfigOptions = {}): SessionConfig | null {
  const common = { forceEndpointLoopback: state.forceEndpointLoopback, microphoneId: state.microphoneId, captureApp: state.captureApp };
  if (state.conversation) {
    if (!state.theirLanguage || (!state.target && !options.englishOnly)) return null;
    const mine = options.englishOnly ? "en" : state.target!;
    return {
      ...common,
      source: options.englishOnly ? "room" : "both",
      target: mine,
      spoken: null,
      conversation: { mine, theirs: state.theirLanguage },
    };
  }
  if (!state.source || !state.target) return null;
  return { ...common, source: state.source, target: state.target, spoken: state.spoken, conversation: null };
}

export function sameConfig(a: SessionConfig, b: SessionConfig): boolean {
  return (
    a.source === b.source &&
    a.target === b.target &&
    a.spoken === b.spoken &&
    a.forceEndpointLoopback === b.forceEndpointLoopback &&
    a.microphoneId === b.microphoneId &&
    a.conversation?.mine === b.conversation?.mine &&
    a.conversation?.theirs === b.conversation?.theirs &&
    sameApp(a.captureApp, b.captureApp)
  );
}

/** Whether going from `a` to `b` changes what is captured (not only the languages). */
export function audioPathChanged(a: SessionConfig, b: SessionConfig): boolean {
  return (
    a.source !== b.source ||
    a.forceEndpointLoopback !== b.forceEndpointLoopback ||
    a.microphoneId !== b.microphoneId ||
    !sameApp(a.captureApp, b.captureApp)
  );
}

/** The text form for the diagnostics log. */
export function configText(c: SessionConfig): string {
  let text = c.conversation
    ? `conversation ${c.conversation.mine} \u21C4 ${c.conversation.theirs} (${c.source})`
    : `${c.source} \u2192 ${c.target}`;
  if (c.spoken) text += ` (from ${c.spoken})`;
  if (c.forceEndpointLoopback) text += " [endpoint loopback]";
  if (c.microphoneId) text += " [chosen microphone]";
  if (c.captureApp) text += ` [app "${c.captureApp.name}"]`;
  return text;
}

const languageCode = (code: string): string => baseLanguage(code) ?? code;

/** What one lane translates into: in a conversation my speech goes into theirs and theirs into mine. */
export function targetFor(lane: Lane, c: SessionConfig): string {
  if (!c.conversation) return c.target;
  return lane === "microphone" ? c.conversation.theirs : c.conversation.mine;
}

/** The language a lane hears, when known: in a conversation each side speaks its own. */
function spokenOn(lane: Lane, c: SessionConfig): string | null {
  if (!c.conversation) return c.spoken;
  return lane === "microphone" ? c.conversation.mine : c.conversation.theirs;
}

export function recipeFor(c: SessionConfig, lane: Lane): SessionRecipe {
  const target = languageCode(targetFor(lane, c));
  const hints = [target];
  const heard = spokenOn(lane, c);
  if (heard) {
    const spoken = languageCode(heard);
    if (spoken !== target) hints.push(spoken);
  }
  return {
    translation: { type: "one_way", targetLanguage: target },
    languageHints: hints,
    profile: "listening",
    pace: "balanced",
    diarization: true,
    context: null,
  };
}

export function captureOptionsFor(lane: Lane, c: SessionConfig): CaptureOptions {
  const options: CaptureOptions = {
    communications: lane === "microphone" && lanesFor(c.source).length > 1,
    forceEndpointLoopback: c.forceEndpointLoopback,
  };
  if (lane === "microphone" && c.microphoneId) return { ...options, microphoneId: c.microphoneId };
  if (lane === "system" && c.captureApp) return { ...options, app: c.captureApp };
  return options;
}
