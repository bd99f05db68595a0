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
  readonly captureApp: AppChoice | null;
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

/** The configuration in the store, or null while source or target is missing. */
export function readConfig(state: AppState): SessionConfig | null {
  if (!state.source || !state.target) return null;
  return {
    source: state.source,
    target: state.target,
    spoken: state.spoken,
    forceEndpointLoopback: state.forceEndpointLoopback,
    microphoneId: state.microphoneId,
    captureApp: state.captureApp,
  };
}

export function sameConfig(a: SessionConfig, b: SessionConfig): boolean {
  return (
    a.source === b.source &&
    a.target === b.target &&
    a.spoken === b.spoken &&
    a.forceEndpointLoopback === b.forceEndpointLoopback &&
    a.microphoneId === b.microphoneId &&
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
  let text = `${c.source} \u2192 ${c.target}`;
  if (c.spoken) text += ` (from ${c.spoken})`;
  if (c.forceEndpointLoopback) text += " [endpoint loopback]";
  if (c.microphoneId) text += " [chosen microphone]";
  if (c.captureApp) text += ` [app "${c.captureApp.name}"]`;
  return text;
}

const languageCode = (code: string): string => baseLanguage(code) ?? code;

export function recipeFor(c: SessionConfig): SessionRecipe {
  const target = languageCode(c.target);
  const hints = [target];
  if (c.spoken) {
    const spoken = languageCode(c.spoken);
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
