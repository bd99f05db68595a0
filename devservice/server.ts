// The devservice's server: one HTTP and WebSocket listener for the key service, speech sockets and updates.
import { createServer, STATUS_CODES, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { resolve } from "node:path";
import { WebSocketServer } from "ws";
import { handleControl } from "./control.js";
import { sendJson, sendText } from "./http.js";
import { handleKeyRequest, type KeyConfig } from "./keys.js";
import { loadScenarios, parseScenario, SCENARIO_DIR } from "./scenario.js";
import { DEFAULT_KEY_CONFIG, DEFAULT_STT_SETTINGS, DEFAULT_TTS_SETTINGS, DevState } from "./state.js";
import { faultsForUpgrade, serveSttStream, type SttContext, type SttSettings } from "./stt.js";
import { serveTtsSocket, type TtsSettings } from "./tts.js";
import { handleUpdateCheck, handleUpdateFile, UPDATE_EDITIONS } from "./updates.js";

export interface DevserviceOptions {
  /** 0 (the default) picks a free port. */
  port?: number;
  /** Loopback unless told otherwise. */
  host?: string;
  /** A scenario name from devservice/scenarios (default "demo-en"). */
  scenario?: string;
  scenariosDir?: string;
  /** Release folder of the update host; without one every check answers 204. */
  updatesDir?: string | null;
  keys?: Partial<KeyConfig>;
  stt?: Partial<SttSettings>;
  tts?: Partial<TtsSettings>;
  /** One line per notable event; keys are never part of a line. */
  log?: (line: string) => void;
}

export interface Devservice {
  url: string;
  port: number;
  /** Direct access for in-process tests; the control API offers the same over HTTP. */
  state: DevState;
  close(): Promise<void>;
}

export async function startDevservice(options: DevserviceOptions = {}): Promise<Devservice> {
  const log = options.log ?? (() => {});
  const scenarios = loadScenarios(options.scenariosDir ?? SCENARIO_DIR);
  const state = new DevState(scenarios, {
    scenario: options.scenario ?? "demo-en",
    keyConfig: { ...DEFAULT_KEY_CONFIG, ...options.keys },
    sttSettings: { ...DEFAULT_STT_SETTINGS, ...options.stt },
    ttsSettings: { ...DEFAULT_TTS_SETTINGS, ...options.tts },
    updatesDir: options.updatesDir ? resolve(options.updatesDir) : null,
  });
  let baseUrl = "";

  const route = async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://devservice.local");
    const path = url.pathname;
    if (path.startsWith("/control/")) return handleControl(req, res, state, path);
    if (path === "/v1/session-key") {
      if (req.method !== "POST") return sendText(res, 405, "method not allowed");
      return handleKeyRequest(req, res, {
        keys: state.keys,
        config: state.keyConfig,
        faults: state.keyFaults,
        requests: state.keyRequests,
        log,
      });
    }
    const updates = {
      dir: () => state.updatesDir,
      settings: () => state.updateSettings,
      requests: state.updateRequests,
      baseUrl: () => baseUrl,
    };
    for (const edition of UPDATE_EDITIONS) {
      if (req.method === "GET" && path === `/${edition}/latest.json`) return handleUpdateCheck(req, res, updates, url, edition);
      const files = `/${edition}/files/`;
      if (req.method === "GET" && path.startsWith(files)) {
        let name: string;
        try {
          name = decodeURIComponent(path.slice(files.length));
        } catch {
          return sendText(res, 404, "not found");
        }
        return handleUpdateFile(req, res, updates, url, name);
      }
    }
    if (req.method === "GET" && path === "/") {
      return sendJson(res, 200, { service: "ardeno devservice", scenario: state.scenarioName });
    }
    sendText(res, 404, "not found");
  };

  const server = createServer((req, res) => {
    route(req, res).catch((e: unknown) => {
      log(`request failed: ${e instanceof Error ? e.message : String(e)}`);
      if (!res.headersSent) sendText(res, 500, "internal error");
      else res.destroy();
    });
  });

  // Answers "soniox-api-key" when offered, as browsers require an offered value back.
  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (protocols) => (protocols.has("soniox-api-key") ? "soniox-api-key" : false),
  });

  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const path = new URL(req.url ?? "/", "http://devservice.local").pathname;
    if (path !== "/transcribe-websocket" && path !== "/tts-websocket") {
      socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const sttContext: SttContext = {
      keys: state.keys,
      deck: () => state.deck,
      faults: state.sttFaults,
      get streams() {
        return state.sttStreams;
      },
      settings: () => state.sttSettings,
      log,
      nextId: () => state.nextId(),
    };
    const stt = path === "/transcribe-websocket" ? faultsForUpgrade(req, sttContext) : null;
    if (stt?.refuse) {
      const status = stt.refuse;
      socket.end(`HTTP/1.1 ${status} ${STATUS_CODES[status] ?? "Refused"}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (stt) {
        serveSttStream(ws, req, sttContext, stt.faults);
      } else {
        serveTtsSocket(ws, req, {
          keys: state.keys,
          faults: state.ttsFaults,
          get streams() {
            return state.ttsStreams;
          },
          settings: () => state.ttsSettings,
          log,
          nextId: () => state.nextId(),
        });
      }
    });
  });

  const host = options.host ?? "127.0.0.1";
  await new Promise<void>((resolvePromise, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, host, () => {
      server.off("error", reject);
      resolvePromise();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const shownHost = host.includes(":") ? `[${host}]` : host;
  baseUrl = `http://${shownHost}:${port}`;

  let closing: Promise<void> | null = null;
  return {
    url: baseUrl,
    port,
    state,
    close() {
      closing ??= new Promise<void>((done) => {
        for (const client of wss.clients) client.terminate();
        wss.close();
        server.close(() => done());
        server.closeAllConnections();
      });
      return closing;
    },
  };
}

export { parseScenario };
