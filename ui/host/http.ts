// The HTTP adapter: requests carried out by the host's fetch, JSON bodies parsed here.
import { hostCall } from "./host-error";
import type { NativeShell } from "./native";

export const HTTP_CONNECT_TIMEOUT_MS = 15000;

export interface HttpRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  /** Absent for a request without a body. */
  body?: string;
}

/** What a body that is not JSON turns into; it is not a failure. */
export interface NonJsonResponse {
  error: "non_json_response";
  status: number;
}

export interface HttpResponse {
  status: number;
  /** The parsed body; null for an empty body; the marker record for a body that is not JSON. */
  json: unknown;
}

export function isNonJsonResponse(json: unknown): json is NonJsonResponse {
  return typeof json === "object" && json !== null && (json as { error?: unknown }).error === "non_json_response";
}

/** Parses a response body: empty gives null, text that is not JSON gives the marker. */
export function parseResponseBody(status: number, text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    const marker: NonJsonResponse = { error: "non_json_response", status };
    return marker;
  }
}

/**
 * Fetches through the host, which gives up after 15000 ms without a connection or 30 s in all. Transport
 * failures reject; every HTTP status, error statuses included, resolves.
 */
export async function hostHttp(shell: NativeShell, request: HttpRequest): Promise<HttpResponse> {
  const response = await hostCall(() =>
    shell.http({
      method: request.method,
      url: request.url,
      headers: request.headers,
      ...(request.body !== undefined ? { body: request.body } : {}),
      connectTimeoutMs: HTTP_CONNECT_TIMEOUT_MS,
    }),
  );
  const text = typeof response.body === "string" ? response.body : "";
  return { status: response.status, json: parseResponseBody(response.status, text) };
}
