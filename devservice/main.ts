// Command line of the devservice: options, start-up and the listening line scripts wait for.
import { startDevservice, type DevserviceOptions } from "./server.js";

const USAGE = `usage: npx tsx devservice/main.ts [--port N] [--host ADDR] [--scenario NAME] [--updates-dir DIR]
                                  [--max-session-seconds N] [--speech-threshold RMS] [--quiet]
  --port                 default 8790, or ARDENO_DEVSERVICE_PORT
  --host                 default 127.0.0.1 (loopback only)
  --scenario             a file name of devservice/scenarios without ".json" (default demo-en)
  --updates-dir          release folder served by the update host (default: no update, 204)
  --max-session-seconds  lease of each issued key (default 3600)
  --speech-threshold     loudness (RMS, 0..1) from which audio counts as speech (default 0.01)`;

function parseArgs(argv: string[]): DevserviceOptions & { quiet: boolean } {
  const envPort = process.env.ARDENO_DEVSERVICE_PORT;
  const out: DevserviceOptions & { quiet: boolean } = { port: envPort ? Number(envPort) : 8790, quiet: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const value = () => {
      const v = argv[++i];
      if (v === undefined) throw new Error(`${arg} needs a value`);
      return v;
    };
    switch (arg) {
      case "--port":
        out.port = Number(value());
        break;
      case "--host":
        out.host = value();
        break;
      case "--scenario":
        out.scenario = value();
        break;
      case "--updates-dir":
        out.updatesDir = value();
        break;
      case "--max-session-seconds":
        out.keys = { maxSessionSeconds: Number(value()) };
        break;
      case "--speech-threshold": {
        const threshold = Number(value());
        if (!(threshold > 0 && threshold < 1)) throw new Error("--speech-threshold must be between 0 and 1");
        out.stt = { speechThreshold: threshold };
        break;
      }
      case "--quiet":
        out.quiet = true;
        break;
      case "--help":
      case "-h":
        console.log(USAGE);
        process.exit(0);
        break;
      default:
        throw new Error(`unknown argument ${arg}`);
    }
  }
  if (!Number.isInteger(out.port) || out.port! < 0 || out.port! > 65535) throw new Error("port must be 0 to 65535");
  return out;
}

async function main(): Promise<void> {
  let options: ReturnType<typeof parseArgs>;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(`devservice: ${e instanceof Error ? e.message : String(e)}\n${USAGE}`);
    process.exit(2);
  }
  const { quiet, ...rest } = options;
  const service = await startDevservice({
    ...rest,
    log: quiet ? () => {} : (line) => console.log(`${new Date().toISOString()} ${line}`),
  });
  console.log(`devservice listening on ${service.url}`);
  const stop = () => {
    void service.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((e: unknown) => {
  console.error(`devservice: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
