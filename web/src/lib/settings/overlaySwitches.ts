type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export type SwitchKey = 'bet_size_enabled' | 'rng_enabled' | 'pot_odds_enabled';
export type OverlaySettings = Record<SwitchKey, boolean>;

export interface SwitchesState {
  loaded: boolean;
  shown: OverlaySettings;
  error: string | null;
}

function accept(reply: unknown): OverlaySettings | undefined {
  const r = reply as Partial<Record<SwitchKey, unknown>> | null;
  if (!r || typeof r !== 'object') return undefined;
  const keys: SwitchKey[] = ['bet_size_enabled', 'rng_enabled', 'pot_odds_enabled'];
  if (!keys.every((k) => typeof r[k] === 'boolean')) return undefined;
  return { bet_size_enabled: !!r.bet_size_enabled, rng_enabled: !!r.rng_enabled, pot_odds_enabled: !!r.pot_odds_enabled };
}

// Before the first read every switch shows as on and none can be used.
export const initialSwitches = (): SwitchesState => ({
  loaded: false,
  shown: { bet_size_enabled: true, rng_enabled: true, pot_odds_enabled: true },
  error: null
});

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The three overlay switches of the Settings page. Writes go one after the
// other in click order, each from the three values last written, so quick
// clicks on two switches never undo each other; a failed save puts the
// switch back and says so. Nothing can be switched before the first read.
export function createOverlaySwitches(invoke: Invoke, onState: (state: SwitchesState) => void) {
  let state = initialSwitches();
  let written: OverlaySettings | undefined;
  let queue: Promise<void> = Promise.resolve();
  const set = (patch: Partial<SwitchesState>) => {
    state = { ...state, ...patch };
    onState(state);
  };
  onState(state);

  return {
    async load() {
      try {
        const settings = accept(await invoke('get_overlay_settings_cmd'));
        if (!settings) throw new Error('The core sent no overlay settings');
        written = settings;
        set({ loaded: true, shown: { ...settings }, error: null });
      } catch (e) {
        console.error('Failed to load overlay settings:', e);
        set({ error: `Failed to load overlay settings: ${text(e)}` });
      }
    },
    toggle(key: SwitchKey): Promise<void> {
      if (!state.loaded) return queue;
      const wanted = !state.shown[key];
      set({ shown: { ...state.shown, [key]: wanted }, error: null });
      queue = queue.then(async () => {
        const next = { ...written!, [key]: wanted };
        try {
          await invoke('set_overlay_settings_cmd', {
            betSizeEnabled: next.bet_size_enabled,
            rngEnabled: next.rng_enabled,
            potOddsEnabled: next.pot_odds_enabled
          });
          written = next;
        } catch (e) {
          console.error('Failed to save overlay settings:', e);
          set({ shown: { ...state.shown, [key]: written![key] }, error: `Failed to save overlay settings: ${text(e)}` });
        }
      });
      return queue;
    },
    get state() {
      return state;
    }
  };
}
