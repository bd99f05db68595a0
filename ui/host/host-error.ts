// Failures of host calls. The bridge rejects with a `HostError` carrying the host's own text, so
// that a log line can show that text alone while program errors show "Type: message".

export class HostError extends Error {
  override readonly name = "HostError";
}

/** The failure as a `HostError`: the host's text, whatever shape the shell gave it. */
export function toHostError(error: unknown): HostError {
  if (error instanceof HostError) return error;
  if (error instanceof Error) return new HostError(error.message);
  return new HostError(typeof error === "string" ? error : String(error));
}

/** Runs a host call, turning any failure into a `HostError`. */
export async function hostCall<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    throw toHostError(error);
  }
}

/**
 * The text of a failure for log lines: a host error's own text; for another error object its type
 * name, ": " and its message; any other value as text.
 */
export function errorText(error: unknown): string {
  if (error instanceof HostError) return error.message;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}
