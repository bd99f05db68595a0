// What the devservice keeps while it runs: keys, streams, faults, scenario and settings.
import { FaultList } from "./http.js";
import { DEFAULT_KEY_CONFIG, KeyStore, type KeyConfig, type KeyFault, type KeyRequestRecord } from "./keys.js";
import type { Scenario } from "./scenario.js";
import { ScenarioDeck } from "./script.js";
import { DEFAULT_STT_SETTINGS, type SttFault, type SttSettings, type SttStreamRecord } from "./stt.js";
import { DEFAULT_TTS_SETTINGS, type TtsFault, type TtsSettings, type TtsStreamRecord } from "./tts.js";
import { DEFAULT_UPDATE_SETTINGS, type UpdateRequestRecord, type UpdateSettings } from "./updates.js";

export interface StateDefaults {
  scenario: string;
  keyConfig: KeyConfig;
  sttSettings: SttSettings;
  ttsSettings: TtsSettings;
  updatesDir: string | null;
}

/** Everything the devservice remembers: configuration, armed faults and what it received. */
export class DevState {
  readonly keys = new KeyStore();
  readonly sttFaults = new FaultList<SttFault>();
  readonly keyFaults = new FaultList<KeyFault>();
  readonly ttsFaults = new FaultList<TtsFault>();
  sttStreams: SttStreamRecord[] = [];
  ttsStreams: TtsStreamRecord[] = [];
  keyRequests: KeyRequestRecord[] = [];
  updateRequests: UpdateRequestRecord[] = [];
  keyConfig: KeyConfig;
  sttSettings: SttSettings;
  ttsSettings: TtsSettings;
  updateSettings: UpdateSettings = { ...DEFAULT_UPDATE_SETTINGS };
  updatesDir: string | null;
  scenarioName: string;
  deck: ScenarioDeck;
  private ids = 0;

  constructor(
    readonly scenarios: Map<string, Scenario>,
    private readonly defaults: StateDefaults,
  ) {
    if (!scenarios.has(defaults.scenario)) throw new Error(`unknown scenario ${defaults.scenario}`);
    this.scenarioName = defaults.scenario;
    this.deck = new ScenarioDeck(scenarios.get(defaults.scenario)!);
    this.keyConfig = { ...defaults.keyConfig };
    this.sttSettings = { ...defaults.sttSettings };
    this.ttsSettings = { ...defaults.ttsSettings };
    this.updatesDir = defaults.updatesDir;
  }

  nextId(): number {
    this.ids += 1;
    return this.ids;
  }

  chooseScenario(name: string, position = 0): void {
    const scenario = this.scenarios.get(name);
    if (!scenario) throw new Error(`unknown scenario ${name}`);
    this.scenarioName = name;
    // Streams already open keep their deck; new streams take this one.
    this.deck = new ScenarioDeck(scenario, position);
  }

  /** Back to the start-up configuration, with no faults and no records. Issued keys stay valid. */
  reset(): void {
    this.sttFaults.clear();
    this.keyFaults.clear();
    this.ttsFaults.clear();
    this.sttStreams = [];
    this.ttsStreams = [];
    this.keyRequests = [];
    this.updateRequests = [];
    this.keyConfig = { ...this.defaults.keyConfig };
    this.sttSettings = { ...this.defaults.sttSettings };
    this.ttsSettings = { ...this.defaults.ttsSettings };
    this.updateSettings = { ...DEFAULT_UPDATE_SETTINGS };
    this.updatesDir = this.defaults.updatesDir;
    this.chooseScenario(this.defaults.scenario);
  }

  snapshot(): Record<string, unknown> {
    return {
      scenario: { name: this.scenarioName, position: this.deck.position },
      keyConfig: this.keyConfig,
      sttSettings: this.sttSettings,
      ttsSettings: this.ttsSettings,
      updates: { ...this.updateSettings, dir: this.updatesDir },
      faults: { stt: this.sttFaults.list(), keys: this.keyFaults.list(), tts: this.ttsFaults.list() },
      sttStreams: this.sttStreams,
      ttsStreams: this.ttsStreams,
      keyRequests: this.keyRequests,
      updateRequests: this.updateRequests,
    };
  }
}

export { DEFAULT_KEY_CONFIG, DEFAULT_STT_SETTINGS, DEFAULT_TTS_SETTINGS };
