// A key service for engine tests: answers `mintKey` after a short delay with numbered keys of a
// configurable lease, records every request, and fails requests on demand.
import type { Timers } from "../../state/timers";
import type { CloudError } from "../cloud-error";
import type { KeyResult, MintRequest } from "../keys";

export const cloudFailure = (error: CloudError, status: number | null = 503): KeyResult => ({
  ok: false,
  error,
  status,
  code:
    error.kind === "server"
      ? error.code
      : error.kind === "rateLimited"
        ? "rate_limited"
        : error.kind === "clientOutdated"
          ? "client_outdated"
          : "network",
});

export const networkError: CloudError = { domain: "vessaCloud", kind: "network", detail: "connection refused" };
export const upstreamError: CloudError = { domain: "vessaCloud", kind: "server", code: "upstream_error", detail: null };
export const rateLimited: CloudError = { domain: "vessaCloud", kind: "rateLimited", detail: "slow down" };

export class FakeKeyService {
  readonly requests: MintRequest[] = [];
  /** Lease of the keys handed out, in seconds (null: no lease). */
  leaseSeconds: number | null = 300;
  /** How long a key stays valid after it was handed out. */
  validForMs = 3_600_000;
  delayMs = 50;
  private failures: CloudError[] = [];
  private failAllWith: CloudError | null = null;
  private count = 0;
  private readonly leases = new Map<string, number | null>();

  constructor(private readonly timers: Timers) {}

  /** The next requests fail with these errors, one each. */
  failNext(...errors: CloudError[]): void {
    this.failures.push(...errors);
  }

  /** Every request fails with this error until cleared with null. */
  failAll(error: CloudError | null): void {
    this.failAllWith = error;
  }

  leaseOf(apiKey: string): number | null {
    return this.leases.get(apiKey) ?? null;
  }

  get issued(): number {
    return this.count;
  }

  mintKey = (request: MintRequest): Promise<KeyResult> => {
    this.requests.push(request);
    return new Promise((resolve) => {
      this.timers.after(this.delayMs, () => {
        const failure = this.failures.shift() ?? this.failAllWith;
        if (failure) {
          resolve(cloudFailure(failure));
          return;
        }
        this.count += 1;
        const apiKey = `secret-key-${this.count}`;
        this.leases.set(apiKey, this.leaseSeconds);
        resolve({
          ok: true,
          value: {
            apiKey,
            expiresAt: this.timers.now() + this.validForMs,
            sessionId: `session-${this.count}`,
            maxSessionSeconds: this.leaseSeconds,
          },
        });
      });
    });
  };
}
