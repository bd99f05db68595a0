// Small HTTP helpers of the devservice: JSON and text answers, request bodies, fault lists.
import type { IncomingMessage, ServerResponse } from "node:http";

const MAX_BODY_BYTES = 1 << 20;

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export async function readBody(req: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    const b = chunk as Buffer;
    size += b.length;
    if (size > MAX_BODY_BYTES) throw new HttpError(413, "request body too large");
    chunks.push(b);
  }
  return Buffer.concat(chunks);
}

/** Parses a JSON body; an empty body gives undefined. */
export async function readJson(req: IncomingMessage): Promise<unknown> {
  const body = await readBody(req);
  if (body.length === 0) return undefined;
  try {
    return JSON.parse(body.toString("utf8"));
  } catch {
    throw new HttpError(400, "body is not JSON");
  }
}

export function sendJson(res: ServerResponse, status: number, value: unknown): void {
  const text = JSON.stringify(value);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text), "Cache-Control": "no-store" });
  res.end(text);
}

export function sendText(res: ServerResponse, status: number, text: string, contentType = "text/plain; charset=utf-8"): void {
  res.writeHead(status, { "Content-Type": contentType, "Content-Length": Buffer.byteLength(text), "Cache-Control": "no-store" });
  res.end(text);
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Faults armed for the next n uses, or for every use until cleared. */
export class FaultList<T> {
  private items: { fault: T; remaining: number | null }[] = [];

  arm(fault: T, scope: "next" | "all", count = 1): void {
    this.items.push({ fault, remaining: scope === "all" ? null : Math.max(1, count) });
  }

  /** The faults that apply to one use; "next" faults are used up. */
  take(applies: (fault: T) => boolean = () => true): T[] {
    const out: T[] = [];
    for (const item of this.items) {
      if (!applies(item.fault)) continue;
      out.push(item.fault);
      if (item.remaining !== null) item.remaining -= 1;
    }
    this.items = this.items.filter((i) => i.remaining === null || i.remaining > 0);
    return out;
  }

  list(): { fault: T; remaining: number | null }[] {
    return this.items.map((i) => ({ ...i }));
  }

  clear(): void {
    this.items = [];
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
