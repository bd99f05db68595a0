// A private PulseAudio daemon for one test: a null sink as the speakers and a pipe source as
// the microphone, fed from a file. Works as root and as a normal user.
import { mkdirSync, writeFileSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { run, start, tempDir, waitFor, type Owned } from "./process";

export interface Pulse {
  dir: string;
  /** Environment that points clients (the program, pactl, paplay) at this daemon. */
  env: NodeJS.ProcessEnv;
  /** Only the variables that name this daemon: what the program's own environment adds. */
  sound: { PULSE_SERVER: string; PULSE_RUNTIME_PATH: string };
  microphoneFifo: string;
  pactl(...args: string[]): Promise<string>;
  /** Plays a WAV file into the speakers; resolves when it has been played. */
  play(wav: string): Promise<void>;
  stop(): Promise<void>;
}

export async function startPulse(): Promise<Pulse> {
  const home = tempDir("ardeno-pulse-");
  const dir = home.path;
  for (const sub of ["runtime", "home", "state"]) mkdirSync(join(dir, sub), { recursive: true });
  chmodSync(join(dir, "runtime"), 0o700);
  const microphoneFifo = join(dir, "microphone.fifo");
  writeFileSync(
    join(dir, "daemon.pa"),
    [
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${dir}/native`,
      "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
      `load-module module-pipe-source source_name=microphone file=${microphoneFifo} format=s16le rate=16000 channels=1 source_properties=device.description=Microphone`,
      "set-default-sink speakers",
      "set-default-source microphone",
      "",
    ].join("\n"),
  );
  const sound = { PULSE_SERVER: `unix:${dir}/native`, PULSE_RUNTIME_PATH: join(dir, "runtime") };
  const env: NodeJS.ProcessEnv = { ...process.env, ...sound };
  const daemon: Owned = start(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--system=no",
      "--exit-idle-time=-1",
      "--disable-shm=yes",
      "--use-pid-file=no",
      "--realtime=no",
      "--high-priority=no",
      "--no-cpu-limit=yes",
      "--log-target=stderr",
      "--log-level=notice",
      "-F",
      join(dir, "daemon.pa"),
    ],
    {
      env: {
        ...env,
        HOME: join(dir, "home"),
        XDG_RUNTIME_DIR: join(dir, "runtime"),
        XDG_CONFIG_HOME: join(dir, "home"),
        PULSE_STATE_PATH: join(dir, "state"),
      },
    },
  );
  const pactl = async (...args: string[]) => {
    const result = await run("pactl", args, { env });
    if (result.code !== 0) throw new Error(`pactl ${args.join(" ")}: ${result.output}`);
    return result.output;
  };
  await waitFor(
    "PulseAudio",
    async () => {
      if (daemon.child.exitCode !== null) throw new Error(`pulseaudio ended: ${daemon.output()}`);
      return (await run("pactl", ["info"], { env })).code === 0 ? true : undefined;
    },
    20000,
    100,
  );
  // A null sink that nothing plays into runs about two seconds ahead of its clock and gives its
  // monitor nothing; the first stream to join then meets a rewind that can swallow its first
  // second or two, and a recording of the monitor skips the quiet time. A silent stream at a low
  // latency keeps the sink running as a device in use does, so it sounds what it is given at once.
  const keeper = start(
    "pacat",
    ["--playback", "--device=speakers", "--raw", "--format=s16le", "--channels=1", "--rate=48000", "--latency-msec=10", "/dev/zero"],
    { env },
  );
  await waitFor(
    "the speakers running",
    async () => {
      if (keeper.child.exitCode !== null) throw new Error(`pacat ended: ${keeper.output()}`);
      const latency = /\bLatency: (\d+) usec/.exec(await pactl("list", "sinks"));
      return latency && Number(latency[1]) < 50000 ? true : undefined;
    },
    20000,
    50,
  );
  return {
    dir,
    env,
    sound,
    microphoneFifo,
    pactl,
    async play(wav) {
      const result = await run("paplay", ["--device=speakers", wav], { env });
      if (result.code !== 0) throw new Error(`paplay: ${result.output}`);
    },
    async stop() {
      await keeper.stop();
      await daemon.stop();
      home.remove();
    },
  };
}

/** Speech as a WAV file (flite), resampled to 16 kHz mono for the pipe microphone when asked. */
export async function speak(text: string, file: string): Promise<string> {
  const spoken = await run("flite", ["-t", text, "-o", file]);
  if (spoken.code !== 0) throw new Error(`flite: ${spoken.output}`);
  return file;
}

export async function toRawMicrophonePcm(wav: string, raw: string): Promise<string> {
  const converted = await run("sox", [wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw]);
  if (converted.code !== 0) throw new Error(`sox: ${converted.output}`);
  return raw;
}
