// The one result type of the engine and the one union of its error records, so that failure
// classification can switch over every domain and kind and the compiler sees a missing one.
import { errorText } from "../host/host-error";
import type { CloudError } from "./cloud-error";
import type { SpeechServiceError } from "./wire";

export type Ok<T> = { readonly ok: true; readonly value: T };
export type Err<E> = { readonly ok: false; readonly error: E };

/** An expected outcome: success with a value, or failure with an error record. */
export type Result<T, E = EngineError> = Ok<T> | Err<E>;

/** Something the engine did not expect (a thrown value that is no error record). */
export type UnexpectedError = { readonly domain: "engine"; readonly kind: "unexpected" };

/** Every error record an engine part can meet. */
export type EngineError = CloudError | SpeechServiceError | UnexpectedError;

export const UNEXPECTED: UnexpectedError = Object.freeze({ domain: "engine", kind: "unexpected" });

const DOMAINS: ReadonlySet<unknown> = new Set(["vessaCloud", "sonioxClient", "engine"]);

/** A thrown value as an error record: records of a known domain pass through, anything else is unexpected. */
export function asEngineError(value: unknown): EngineError {
  if (typeof value !== "object" || value === null) return UNEXPECTED;
  const record = value as { domain?: unknown; kind?: unknown };
  return DOMAINS.has(record.domain) && typeof record.kind === "string" ? (value as EngineError) : UNEXPECTED;
}

/** A thrown value or error record for a log line: errors by their text, records as JSON. */
export function describeError(error: unknown): string {
  if (error instanceof Error || typeof error === "string") return errorText(error);
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
