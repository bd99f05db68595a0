// Small shapes shared by the stream record, the lane engine, rotation and the session controller.
import { errorText } from "../shell/host-error";

export interface EngineError {
  readonly domain: string;
  readonly kind: string;
  readonly [field: string]: unknown;
}

/** An expected outcome: success with a value, or failure with an error record. */
export type Outcome<T> =
  | { readonly ok: true; readonly value: T }
  | { readonly ok: false; readonly error: EngineError };

/** A failure as log text: an error object with its type name, a host error as its own text. */
export function describeError(error: unknown): string {
  if (error instanceof Error || typeof error === "string") return errorText(error);
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
