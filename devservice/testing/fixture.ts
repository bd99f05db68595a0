// The devservice as the tests use it: one in-process server on an ephemeral loopback port for a
// test file, reset before each test and stopped after the file, with the sockets a test opened
// closed for it. `useDevservice` registers the hooks; `startTestDevservice` is the bare start for
// callers with hooks of their own.
import { afterAll, beforeAll, beforeEach } from "vitest";
import { startDevservice, type Devservice, type DevserviceOptions } from "../server.js";
import { control } from "./client.js";

/** Starts a devservice on a free loopback port; `close` stops it. */
export function startTestDevservice(options: DevserviceOptions = {}): Promise<Devservice> {
  return startDevservice({ ...options, port: 0, host: "127.0.0.1" });
}

export interface DevserviceFixture {
  /** The running service; only inside tests and hooks. */
  readonly service: Devservice;
  readonly url: string;
  /** The WebSocket address of a path on the service. */
  wsUrl(path: string): string;
  /** Closes the socket before the next test (and after the file). */
  track<S extends { close(): void }>(socket: S): S;
}

/** Options are read when the file's tests start, so they may name folders a `beforeAll` made. */
export function useDevservice(options: DevserviceOptions | (() => DevserviceOptions) = {}): DevserviceFixture {
  let running: Devservice | null = null;
  const sockets: { close(): void }[] = [];
  const closeSockets = () => {
    for (const s of sockets.splice(0)) s.close();
  };
  beforeAll(async () => {
    running = await startTestDevservice(typeof options === "function" ? options() : options);
  });
  afterAll(async () => {
    closeSockets();
    await running?.close();
    running = null;
  });
  beforeEach(async () => {
    closeSockets();
    await control(fixture.url, "reset");
  });
  const fixture: DevserviceFixture = {
    get service() {
      if (!running) throw new Error("the devservice runs only during the file's tests");
      return running;
    },
    get url() {
      return fixture.service.url;
    },
    wsUrl: (path) => fixture.url.replace(/^http/, "ws") + path,
    track(socket) {
      sockets.push(socket);
      return socket;
    },
  };
  return fixture;
}
