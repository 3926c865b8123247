import { writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { defaultRngColorRanges, type RngColorBand } from '$lib/stores/rngColorRanges';
import { addBand, bandMiddle, moveThumbs, removeBand, thumbValues } from './bands';
import { betSizeTile, commitBetSize } from './betSizes';
import { watchChangedFolders } from './folders';
import { createImportCard, type ImportState } from './importCard';
import { createOverlaySwitches, type SwitchesState } from './overlaySwitches';

const flush = () => new Promise((r) => setTimeout(r, 0));
const ranges = (...pairs: [number, number][]) => pairs.map(([lower, upper]) => ({ lower, upper }));
const bounds = (bands: RngColorBand[]) => bands.map((b) => [b.lower, b.upper]);

describe('bet-size editor', () => {
  it.each([
    ['bigBlinds', '2.5', { type: 'bigBlinds', value: 2.5 }],
    ['potPercentage', '75', { type: 'potPercentage', value: 75 }],
    ['potPercentage', ' 60 ', { type: 'potPercentage', value: 60 }],
    ['bigBlinds', '.5', { type: 'bigBlinds', value: 0.5 }]
  ] as const)('%s %j is stored', (type, text, size) => expect(commitBetSize(type, text)).toEqual({ ok: true, size }));

  it.each([
    ['bigBlinds', '0', 'Enter a number greater than 0'],
    ['bigBlinds', '-2', 'Enter a number greater than 0'],
    ['bigBlinds', '', 'Enter a number greater than 0'],
    ['bigBlinds', 'abc', 'Enter a number greater than 0'],
    ['bigBlinds', '1e3', 'Enter a number greater than 0'],
    ['potPercentage', '62.5', '% Pot takes a whole number']
  ] as const)('%s %j is refused', (type, text, message) => expect(commitBetSize(type, text)).toEqual({ ok: false, message }));

  it.each([
    [{ type: 'potPercentage', value: 50 }, '50%'],
    [{ type: 'bigBlinds', value: 2.5 }, '2.5 BB']
  ] as const)('tile of %j', (size, tile) => expect(betSizeTile(size)).toBe(tile));
});

describe('colour bands', () => {
  it('adds by splitting the last band, in grey, up to ten bands', () => {
    const added = addBand(defaultRngColorRanges());
    expect(bounds(added)).toEqual([[0, 25], [26, 75], [76, 88], [89, 100]]);
    expect(added[3].color).toBe('#808080');
    let bands = defaultRngColorRanges();
    for (let i = 0; i < 12; i++) bands = addBand(bands);
    expect(bands).toHaveLength(10);
  });

  it.each([
    [0, [[0, 75], [76, 100]]],
    [1, [[0, 75], [76, 100]]],
    [2, [[0, 25], [26, 100]]]
  ])('removing band %i gives %j', (index, result) => expect(bounds(removeBand(defaultRngColorRanges(), index))).toEqual(result));

  it('keeps two bands at least', () => {
    const two = removeBand(defaultRngColorRanges(), 2);
    expect(removeBand(two, 0)).toEqual(two);
  });

  it.each([
    ['in order', [20, 80], [[0, 20], [21, 80], [81, 100]]],
    ['past a neighbour', [80, 20], [[0, 20], [21, 80], [81, 100]]],
    ['as numbers, not texts', [10, 9], [[0, 9], [10, 10], [11, 100]]],
    ['on the same value', [50, 50], [[0, 50], [51, 50], [51, 100]]]
  ])('moving thumbs %s', (_name, values, result) => {
    expect(bounds(moveThumbs(defaultRngColorRanges(), values))).toEqual(result);
  });

  it('has thumbs on every upper bound but the last, and tiles on the middle', () => {
    expect(thumbValues(defaultRngColorRanges())).toEqual([25, 75]);
    expect(defaultRngColorRanges().map(bandMiddle)).toEqual([13, 51, 88]);
    expect(bandMiddle({ ...ranges([0, 0])[0], color: '#000000' })).toBe(0);
  });
});

describe('overlay switches', () => {
  // A core that keeps what is written; reads and writes fail as told, by
  // their order among the reads or among the writes.
  function setup({ failReads = [] as number[], failWrites = [] as number[] } = {}) {
    let stored = { bet_size_enabled: false, rng_enabled: true, pot_odds_enabled: true };
    const calls: string[] = [];
    const writes: unknown[] = [];
    let reads = 0;
    let sets = 0;
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      calls.push(name);
      await flush();
      if (name === 'get_overlay_settings_cmd') {
        if (failReads.includes(reads++)) throw 'Failed to read settings: busy';
        return { ...stored };
      }
      if (failWrites.includes(sets++)) throw 'Failed to save: disk full';
      writes.push(args);
      const a = args as Record<string, boolean>;
      stored = { bet_size_enabled: a.betSizeEnabled, rng_enabled: a.rngEnabled, pot_odds_enabled: a.potOddsEnabled };
      return null;
    });
    let last: SwitchesState | undefined;
    const switches = createOverlaySwitches(invoke, (s) => (last = s));
    return { switches, writes, calls, state: () => last!, stored: () => stored };
  }
  const on = { bet_size_enabled: true, rng_enabled: true, pot_odds_enabled: true };

  it('cannot be switched while the first read is under way, then shows what the core holds', async () => {
    const { switches, calls, state } = setup();
    expect(state()).toMatchObject({ usable: false, shown: on });
    await switches.toggle('rng_enabled');
    expect(calls).toEqual([]);
    await switches.load();
    expect(state()).toMatchObject({ usable: true, shown: { bet_size_enabled: false, rng_enabled: true, pot_odds_enabled: true } });
  });

  it('writes in click order, each click reading the core first', async () => {
    const { switches, writes, calls } = setup();
    await switches.load();
    switches.toggle('rng_enabled');
    switches.toggle('bet_size_enabled');
    await switches.toggle('pot_odds_enabled');
    expect(writes).toEqual([
      { betSizeEnabled: false, rngEnabled: false, potOddsEnabled: true },
      { betSizeEnabled: true, rngEnabled: false, potOddsEnabled: true },
      { betSizeEnabled: true, rngEnabled: false, potOddsEnabled: false }
    ]);
    expect(calls).toEqual(['get_overlay_settings_cmd', ...Array(3).fill(['get_overlay_settings_cmd', 'set_overlay_settings_cmd']).flat()]);
  });

  it('puts a switch back when its save fails and says so; the next click builds on what the core holds', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { switches, writes, state } = setup({ failWrites: [0] });
    await switches.load();
    await switches.toggle('bet_size_enabled');
    expect(state().shown.bet_size_enabled).toBe(false);
    expect(state().error).toBe('Failed to save overlay settings: Failed to save: disk full');
    await switches.toggle('rng_enabled');
    expect(state().shown).toEqual({ bet_size_enabled: false, rng_enabled: false, pot_odds_enabled: true });
    expect(writes).toEqual([{ betSizeEnabled: false, rngEnabled: false, potOddsEnabled: true }]);
    expect(errors).toHaveBeenCalledWith('Failed to save overlay settings:', 'Failed to save: disk full');
    errors.mockRestore();
  });

  it('stays usable when the first read fails: a click reads again and writes, or puts itself back when that read fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { switches, writes, state, stored } = setup({ failReads: [0, 1] });
    await switches.load();
    expect(state()).toMatchObject({ usable: true, shown: on, error: 'Failed to load overlay settings: Failed to read settings: busy' });
    expect(errors).toHaveBeenCalledWith('Failed to load overlay settings:', 'Failed to read settings: busy');

    await switches.toggle('pot_odds_enabled');
    expect(state()).toMatchObject({ usable: true, shown: on, error: 'Failed to save overlay settings: Failed to read settings: busy' });
    expect(writes).toEqual([]);

    // The read that works also shows the other switches as the core has them.
    await switches.toggle('rng_enabled');
    expect(writes).toEqual([{ betSizeEnabled: false, rngEnabled: false, potOddsEnabled: true }]);
    expect(stored()).toEqual({ bet_size_enabled: false, rng_enabled: false, pot_odds_enabled: true });
    expect(state()).toMatchObject({ usable: true, shown: stored(), error: null });
    errors.mockRestore();
  });
});

describe('import card', () => {
  function setup(run: () => Promise<unknown>) {
    const handlers: Record<string, (p: unknown) => void> = {};
    const order: string[] = [];
    const stops: string[] = [];
    const listen = async <T>(name: string, handler: (p: T) => void) => {
      order.push(`listen ${name}`);
      handlers[name] = handler as (p: unknown) => void;
      return () => stops.push(name);
    };
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      order.push(`${name} ${JSON.stringify(args)}`);
      return run();
    });
    let state: ImportState | undefined;
    const card = createImportCard(invoke, listen, (s) => (state = s));
    return { card, handlers, order, stops, state: () => state! };
  }

  it('listens before sending, moves the bar and ends with the count', async () => {
    let finish: () => void = () => {};
    const t = setup(() => new Promise<null>((r) => (finish = () => r(null))));
    const running = t.card.start(['/a', '/b']);
    await flush();
    expect(t.order).toEqual(['listen import-progress', 'listen import-completed', 'run_import {"paths":["/a","/b"]}']);
    t.handlers['import-progress']({ processed_files: 1, total_files: 40 });
    expect(t.state()).toMatchObject({ importing: true, progress: 2.5, processed: 1, total: 40 });
    t.handlers['import-progress']({ processed_files: 40, total_files: 40 });
    t.handlers['import-completed']({ total_files: 40 });
    finish();
    await running;
    expect(t.state()).toMatchObject({ importing: false, done: true, importedCount: 40, error: null });
    t.card.close();
    expect(t.stops.sort()).toEqual(['import-completed', 'import-progress']);
  });

  it('leaves the importing state and shows the reason when the import is refused', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup(async () => {
      throw 'Task failed: /a/x.txt: Permission denied';
    });
    await t.card.start(['/a']);
    expect(t.state()).toMatchObject({ importing: false, done: false, error: 'Task failed: /a/x.txt: Permission denied' });
    errors.mockRestore();
  });

  it('ignores progress of an import it did not start but shows its completion', async () => {
    const t = setup(async () => null);
    await t.card.ready;
    t.handlers['import-progress']({ processed_files: 3, total_files: 9 });
    expect(t.state()).toBeUndefined();
    t.handlers['import-completed']({ total_files: 9 });
    expect(t.state()).toMatchObject({ done: true, importedCount: 9 });
  });
});

describe('folder changes', () => {
  it.each([
    ['signed in with the permission', true, ['view:analytics'], 1],
    ['without the permission', true, [], 0],
    ['signed out', false, ['view:analytics'], 0]
  ])('%s', async (_name, signedIn, permissions, starts) => {
    const order: string[] = [];
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => void order.push(`${name} ${JSON.stringify(args)}`));
    const auth = Object.assign(
      writable({ isLoaded: true, isSignedIn: signedIn, user: null, token: 'old', appStartedAt: new Date() }),
      { getToken: async () => 'fresh' }
    );
    await watchChangedFolders({
      invoke,
      saved: async () => void order.push('saved'),
      auth,
      hasPermission: writable((p: string) => permissions.includes(p))
    });
    expect(order).toEqual(['saved', ...(starts ? ['start_hand_history_monitoring {"token":"fresh"}'] : [])]);
  });
});
