// What a caption lane does about an error (retry, renew the lease, or give up), decided by a
// switch over every error record, and the one notice shown for a give-up.
import type { Notice } from "../state/notices";
import type { CloudError } from "./cloud-error";
import type { EngineError } from "./result";
import type { SpeechServiceError } from "./wire";

export type UserMessage =
  | { readonly key: "cloudError"; readonly error: CloudError }
  | { readonly key: "serviceUnavailable" }
  | { readonly key: "configurationRejected" };

export type FailureAdvice = { readonly kind: "retry" } | { readonly kind: "giveUp"; readonly message: UserMessage };

const RETRY: FailureAdvice = { kind: "retry" };

const FUNDS_WORDS = ["insufficient", "quota", "credit", "balance", "payment", "billing", "budget", "exhausted"];
const AUTH_WORDS = ["unauthorized", "invalid api key", "api key", "forbidden", "auth"];

/**
 * The host's own answer for the engine on this computer when it cannot be asked (it stopped,
 * or another program holds its address): reconnecting cannot help, so the session ends at once.
 */
export const ENGINE_UNAVAILABLE = "engine_unavailable";

type ServerError = Extract<SpeechServiceError, { kind: "server" }>;

export function classifyFailure(error: EngineError): FailureAdvice {
  switch (error.domain) {
    case "vessaCloud":
      switch (error.kind) {
        case "rateLimited":
        case "clientOutdated":
          return { kind: "giveUp", message: { key: "cloudError", error } };
        case "server":
          return error.code === ENGINE_UNAVAILABLE ? { kind: "giveUp", message: { key: "cloudError", error } } : RETRY;
        case "network":
          return RETRY;
      }
      break;
    case "sonioxClient":
      switch (error.kind) {
        case "notConnected":
          return RETRY;
        case "server":
          return classifyServerError(error);
      }
      break;
    case "engine":
      return RETRY;
  }
  return assertNever(error);
}

/** The service's own error: by its code and the words of its type and message. */
function classifyServerError(error: ServerError): FailureAdvice {
  const t = `${error.type} ${error.message}`.toLowerCase();
  const mentions = (words: string[]) => words.some((w) => t.includes(w));
  if (error.code === 429) return RETRY;
  if (mentions(FUNDS_WORDS)) return { kind: "giveUp", message: { key: "serviceUnavailable" } };
  if (error.code === 401 || error.code === 403 || mentions(AUTH_WORDS)) return RETRY;
  if (error.code === 400 || t.includes("invalid request") || t.includes("unsupported")) {
    return { kind: "giveUp", message: { key: "configurationRejected" } };
  }
  return RETRY;
}

/** The service ended the key's session: renew the lease rather than reconnect. */
export function isLeaseEnd(error: EngineError): boolean {
  if (error.domain !== "sonioxClient" || error.kind !== "server") return false;
  const type = error.type.toLowerCase();
  return error.code === 413 || type === "max_duration_reached" || type === "temp_api_key_session_expired";
}

function assertNever(value: never): never {
  throw new Error(`unclassified error ${JSON.stringify(value)}`);
}

/** The notice for a lane's give-up; null stands for reconnection exhausted. */
export function adviceNotice(id: string, message: UserMessage | null): Notice {
  if (message === null) {
    return { id, level: "error", key: "notice.reconnectFailed", action: "retry" };
  }
  switch (message.key) {
    case "cloudError":
      return cloudErrorNotice(id, message.error);
    case "serviceUnavailable":
      return { id, level: "error", key: "advice.serviceUnavailable", action: "retry" };
    case "configurationRejected":
      return { id, level: "error", key: "advice.configurationRejected" };
  }
}

export function cloudErrorNotice(id: string, error: CloudError): Notice {
  const detail = error.detail === null || error.detail === "" ? undefined : error.detail;
  const withDetail = detail === undefined ? {} : { detail };
  switch (error.kind) {
    case "network":
      return { id, level: "error", key: "cloud.error.network", ...withDetail, action: "retry" };
    case "rateLimited":
      return { id, level: "error", key: "cloud.error.rateLimited", ...withDetail };
    case "clientOutdated":
      return detail === undefined
        ? { id, level: "error", key: "cloud.error.clientOutdated", action: "update" }
        : { id, level: "error", key: "notice.serverSaid", params: { message: detail }, action: "update" };
    case "server":
      // The engine on this computer: the host's reason is the second line; another start may work.
      if (error.code === ENGINE_UNAVAILABLE) return { id, level: "error", key: "notice.reconnectFailed", ...withDetail, action: "retry" };
      return { id, level: "error", key: "cloud.error.serviceUnavailable", ...withDetail, code: error.code };
  }
}
