// Small shapes shared by the stream record, the lane engine, rotation and the session controller.

export interface EngineError {
  readonly domain: string;
  readonly kind: string;
  readonly [field: string]: unknown;
}

/** An expected outcome: success with a value, or failure with an error record. */
export type Outcome<T> =
  | { readonly ok: true; readonly value: T }
  | { readonly ok: false; readonly error: EngineError };

export function describeError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
