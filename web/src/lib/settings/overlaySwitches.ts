type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export type SwitchKey = 'bet_size_enabled' | 'rng_enabled' | 'pot_odds_enabled';
export type OverlaySettings = Record<SwitchKey, boolean>;

export interface SwitchesState {
  // False only while the first read is under way.
  usable: boolean;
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

// Until the first read has ended every switch shows as on and none can be used.
export const initialSwitches = (): SwitchesState => ({
  usable: false,
  shown: { bet_size_enabled: true, rng_enabled: true, pot_odds_enabled: true },
  error: null
});

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));
const KEYS: SwitchKey[] = ['bet_size_enabled', 'rng_enabled', 'pot_odds_enabled'];

// The three overlay switches of the Settings page. A click reads the core's
// settings and writes them back with its own switch flipped; clicks are
// carried out one after the other in click order, so quick clicks on two
// switches never undo each other. A failed read or save puts the switch back
// and says so. A failed first read leaves the switches usable: the next
// click reads again.
export function createOverlaySwitches(invoke: Invoke, onState: (state: SwitchesState) => void) {
  let state = initialSwitches();
  let queue: Promise<void> = Promise.resolve();
  // Clicks not yet carried out, per switch: a read shows the core's value
  // only on switches without one.
  const pending: Record<SwitchKey, number> = { bet_size_enabled: 0, rng_enabled: 0, pot_odds_enabled: 0 };
  const set = (patch: Partial<SwitchesState>) => {
    state = { ...state, ...patch };
    onState(state);
  };
  const read = async () => {
    const settings = accept(await invoke('get_overlay_settings_cmd'));
    if (!settings) throw new Error('The core sent no overlay settings');
    return settings;
  };
  // Shows what the core holds, on the switches no later click will set.
  const show = (settings: OverlaySettings | undefined, own?: { key: SwitchKey; value: boolean }) => {
    const shown = { ...state.shown };
    for (const k of KEYS) {
      if (pending[k] > 0) continue;
      if (k === own?.key) shown[k] = own.value;
      else if (settings) shown[k] = settings[k];
    }
    return shown;
  };
  onState(state);

  return {
    async load() {
      try {
        const settings = await read();
        set({ usable: true, shown: show(settings), error: null });
      } catch (e) {
        console.error('Failed to load overlay settings:', e);
        set({ usable: true, error: `Failed to load overlay settings: ${text(e)}` });
      }
    },
    toggle(key: SwitchKey): Promise<void> {
      if (!state.usable) return queue;
      const wanted = !state.shown[key];
      pending[key]++;
      set({ shown: { ...state.shown, [key]: wanted }, error: null });
      queue = queue.then(async () => {
        let settings: OverlaySettings | undefined;
        try {
          settings = await read();
          await invoke('set_overlay_settings_cmd', {
            betSizeEnabled: key === 'bet_size_enabled' ? wanted : settings.bet_size_enabled,
            rngEnabled: key === 'rng_enabled' ? wanted : settings.rng_enabled,
            potOddsEnabled: key === 'pot_odds_enabled' ? wanted : settings.pot_odds_enabled
          });
          pending[key]--;
          set({ shown: show(settings, { key, value: wanted }) });
        } catch (e) {
          pending[key]--;
          console.error('Failed to save overlay settings:', e);
          // Back to what the core holds, or, when it could not be read, to
          // what the switch showed before the click.
          const value = settings ? settings[key] : !wanted;
          set({ shown: show(settings, { key, value }), error: `Failed to save overlay settings: ${text(e)}` });
        }
      });
      return queue;
    },
    get state() {
      return state;
    }
  };
}
