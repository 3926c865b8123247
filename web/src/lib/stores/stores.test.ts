import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { PreferenceStorage } from './persisted';

// The module-level stores must not reach for a shell that is not there.
vi.mock('$lib/platform', () => ({ invoke: async () => null }));
import { createSidebarOpenStore } from './sidebarOpen';
import { createGettingStartedDismissedStore } from './gettingStartedDismissed';
import { createHandHistoryFolderPathsStore } from './handHistoryFolderPaths';
import { createBetSizesStore, defaultBetSizes } from './betSizes';
import { createRngColorRangesStore, defaultRngColorRanges } from './rngColorRanges';

function storage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const s: PreferenceStorage & { items: Map<string, string> } = {
    items,
    getItem: (k) => items.get(k) ?? null,
    setItem: (k, v) => void items.set(k, v)
  };
  return s;
}

const noInvoke = async () => null;

const DEFAULT_BET_SIZES =
  '{"1":{"type":"potPercentage","value":50},"2":{"type":"potPercentage","value":75},' +
  '"3":{"type":"potPercentage","value":100},"4":{"type":"potPercentage","value":125},' +
  '"5":{"type":"potPercentage","value":150},"6":{"type":"bigBlinds","value":10}}';
const DEFAULT_RNG =
  '[{"lower":0,"upper":25,"color":"#4ade80"},{"lower":26,"upper":75,"color":"#deb44a"},' +
  '{"lower":76,"upper":100,"color":"#dd2121"}]';

describe('first start', () => {
  it('writes every default under its key', () => {
    const s = storage();
    createSidebarOpenStore(s);
    createGettingStartedDismissedStore(s);
    createHandHistoryFolderPathsStore(s, noInvoke);
    createBetSizesStore(s, undefined);
    createRngColorRangesStore(s);
    expect(Object.fromEntries(s.items)).toEqual({
      sidebarOpen: 'false',
      gettingStartedDismissed: 'false',
      handHistoryFolderPaths: '[]',
      betSizes: DEFAULT_BET_SIZES,
      rngColors: DEFAULT_RNG
    });
  });
});

describe('reading stored texts', () => {
  const bands = [
    { lower: 0, upper: 50, color: '#000000' },
    { lower: 51, upper: 100, color: '#FFFFFF' }
  ];
  const sixSizes = { ...defaultBetSizes(), '3': { type: 'bigBlinds', value: 2.5 } };
  const cases: { name: string; key: string; text: string; expected: unknown }[] = [
    { name: 'flag true', key: 'sidebarOpen', text: 'true', expected: true },
    { name: 'flag unparsable', key: 'sidebarOpen', text: '{', expected: false },
    { name: 'flag by truth value', key: 'sidebarOpen', text: '"yes"', expected: true },
    { name: 'flag falsy number', key: 'sidebarOpen', text: '0', expected: false },
    { name: 'dismissed true', key: 'gettingStartedDismissed', text: 'true', expected: true },
    { name: 'folders', key: 'handHistoryFolderPaths', text: '["C:\\\\hh","/b"]', expected: ['C:\\hh', '/b'] },
    { name: 'folders repeated', key: 'handHistoryFolderPaths', text: '["/a","/b","/a"]', expected: ['/a', '/b'] },
    { name: 'folders not texts', key: 'handHistoryFolderPaths', text: '["/a",3]', expected: [] },
    { name: 'folders object', key: 'handHistoryFolderPaths', text: '{"0":"/a"}', expected: [] },
    { name: 'folders unparsable', key: 'handHistoryFolderPaths', text: '[', expected: [] },
    { name: 'bet sizes stored', key: 'betSizes', text: JSON.stringify(sixSizes), expected: sixSizes },
    { name: 'bet sizes empty list', key: 'betSizes', text: '[]', expected: defaultBetSizes() },
    { name: 'bet sizes number', key: 'betSizes', text: '5', expected: defaultBetSizes() },
    { name: 'bet sizes null', key: 'betSizes', text: 'null', expected: defaultBetSizes() },
    {
      name: 'bet sizes missing key 6',
      key: 'betSizes',
      text: JSON.stringify({ ...defaultBetSizes(), '6': undefined }),
      expected: defaultBetSizes()
    },
    {
      name: 'bet sizes unknown type',
      key: 'betSizes',
      text: JSON.stringify({ ...defaultBetSizes(), '2': { type: 'chips', value: 3 } }),
      expected: defaultBetSizes()
    },
    {
      name: 'bet sizes value text',
      key: 'betSizes',
      text: JSON.stringify({ ...defaultBetSizes(), '2': { type: 'bigBlinds', value: '3' } }),
      expected: defaultBetSizes()
    },
    { name: 'bands stored', key: 'rngColors', text: JSON.stringify(bands), expected: bands },
    { name: 'bands object', key: 'rngColors', text: '{}', expected: defaultRngColorRanges() },
    { name: 'bands empty', key: 'rngColors', text: '[]', expected: defaultRngColorRanges() },
    {
      name: 'bands bad colour',
      key: 'rngColors',
      text: '[{"lower":0,"upper":100,"color":"red"}]',
      expected: defaultRngColorRanges()
    },
    {
      name: 'bands fractional bound',
      key: 'rngColors',
      text: '[{"lower":0,"upper":50.5,"color":"#000000"}]',
      expected: defaultRngColorRanges()
    }
  ];

  function open(key: string, s: PreferenceStorage) {
    switch (key) {
      case 'sidebarOpen':
        return createSidebarOpenStore(s);
      case 'gettingStartedDismissed':
        return createGettingStartedDismissedStore(s);
      case 'handHistoryFolderPaths':
        return createHandHistoryFolderPathsStore(s, noInvoke);
      case 'betSizes':
        return createBetSizesStore(s, undefined);
      default:
        return createRngColorRangesStore(s);
    }
  }

  it.each(cases)('$name', ({ key, text, expected }) => {
    const s = storage({ [key]: text });
    const store = open(key, s);
    expect(get(store as { subscribe: (fn: (v: unknown) => void) => () => void })).toEqual(expected);
    // The writer replaces a bad text with the value in use.
    expect(JSON.parse(s.items.get(key)!)).toEqual(expected);
  });
});

describe('flags', () => {
  it('notify only on a real change', () => {
    const s = storage();
    const store = createSidebarOpenStore(s);
    const seen: boolean[] = [];
    store.subscribe((v) => seen.push(v));
    store.close();
    store.open();
    store.open();
    store.toggle();
    expect(seen).toEqual([false, true, false]);
    expect(s.items.get('sidebarOpen')).toBe('false');
  });

  it('dismiss stores true', () => {
    const s = storage();
    const store = createGettingStartedDismissedStore(s);
    store.dismiss();
    expect(get(store)).toBe(true);
    expect(s.items.get('gettingStartedDismissed')).toBe('true');
  });
});

describe('hand history folders', () => {
  it('adds without duplicates, removes and clears', () => {
    const s = storage();
    const store = createHandHistoryFolderPathsStore(s, noInvoke);
    store.add('/hh/a');
    store.add('/hh/b');
    store.add('/hh/a');
    expect(get(store)).toEqual(['/hh/a', '/hh/b']);
    expect(s.items.get('handHistoryFolderPaths')).toBe('["/hh/a","/hh/b"]');
    store.remove('/hh/a');
    store.remove('/hh/missing');
    expect(get(store)).toEqual(['/hh/b']);
    store.clear();
    expect(s.items.get('handHistoryFolderPaths')).toBe('[]');
  });

  const KEY = 'handHistoryFolderPaths';
  const GET = { name: 'plugin:store|get', args: { path: 'localStorage.json', key: KEY } };
  const SAVE = { name: 'plugin:store|save', args: { path: 'localStorage.json' } };
  const set = (value: string[]) => ({ name: 'plugin:store|set', args: { path: 'localStorage.json', key: KEY, value } });
  const wrote = (value: string[]) => [set(value), SAVE];
  const READ_FAILED = 'Failed to read the hand history folders:';
  type Store = ReturnType<typeof createHandHistoryFolderPathsStore>;
  const tick = () => new Promise((r) => setTimeout(r, 0));

  // The core's reply to the start's read is held back while the user
  // changes the list; then the core's list (or, with none, the local one)
  // with the changes replayed on it is the value of both copies.
  const cases: {
    name: string;
    reply: { value: unknown } | { error: string };
    local?: string;
    meanwhile?: (store: Store) => void;
    shownBefore: string[];
    value: string[];
    calls: unknown[];
    error?: string;
  }[] = [
    {
      name: "the core's list over a local one the crash left stale",
      reply: { value: ['/a'] },
      local: '[]',
      shownBefore: [],
      value: ['/a'],
      calls: [GET, ...wrote(['/a'])]
    },
    {
      name: "the core's list with no local one",
      reply: { value: ['/a', '/b'] },
      shownBefore: [],
      value: ['/a', '/b'],
      calls: [GET, ...wrote(['/a', '/b'])]
    },
    {
      name: "a removal the core saved outlives the local list",
      reply: { value: [] },
      local: '["/gone"]',
      shownBefore: ['/gone'],
      value: [],
      calls: [GET, ...wrote([])]
    },
    {
      name: "changes while the reply is pending are replayed in order on the core's list",
      reply: { value: ['/a', '/b'] },
      local: '["/old"]',
      meanwhile: (s) => {
        s.add('/c');
        s.remove('/a');
        s.add('/old');
      },
      shownBefore: ['/old', '/c'],
      value: ['/b', '/c', '/old'],
      calls: [GET, ...wrote(['/b', '/c', '/old'])]
    },
    {
      name: 'a clear and an add while pending',
      reply: { value: ['/a'] },
      local: '["/a"]',
      meanwhile: (s) => {
        s.clear();
        s.add('/d');
      },
      shownBefore: ['/d'],
      value: ['/d'],
      calls: [GET, ...wrote(['/d'])]
    },
    {
      name: "an add of a path the core already holds keeps one",
      reply: { value: ['/a', '/a', '/b'] },
      meanwhile: (s) => s.add('/a'),
      shownBefore: ['/a'],
      value: ['/a', '/b'],
      calls: [GET, ...wrote(['/a', '/b'])]
    },
    {
      name: "no list in the core: an older version's local list becomes the core's",
      reply: { value: null },
      local: '["/x"]',
      shownBefore: ['/x'],
      value: ['/x'],
      calls: [GET, ...wrote(['/x'])]
    },
    {
      name: 'a fresh install with an add while pending',
      reply: { value: null },
      meanwhile: (s) => s.add('/y'),
      shownBefore: ['/y'],
      value: ['/y'],
      calls: [GET, ...wrote(['/y'])]
    },
    {
      name: 'no list in the core and an unreadable local text',
      reply: { value: null },
      local: '[',
      shownBefore: [],
      value: [],
      calls: [GET, ...wrote([])]
    },
    {
      name: 'a text in the core is logged and replaced by the local list',
      reply: { value: '/a' },
      local: '["/x"]',
      shownBefore: ['/x'],
      value: ['/x'],
      calls: [GET, ...wrote(['/x'])],
      error: 'not a list of texts: "/a"'
    },
    {
      name: 'a list holding a number in the core',
      reply: { value: ['/a', 3] },
      local: '["/x"]',
      meanwhile: (s) => s.remove('/x'),
      shownBefore: [],
      value: [],
      calls: [GET, ...wrote([])],
      error: 'not a list of texts: ["/a",3]'
    },
    {
      name: 'an object in the core',
      reply: { value: { '0': '/a' } },
      local: '["/x"]',
      shownBefore: ['/x'],
      value: ['/x'],
      calls: [GET, ...wrote(['/x'])],
      error: 'not a list of texts: {"0":"/a"}'
    },
    {
      name: 'a rejected read keeps the local list, changes included',
      reply: { error: 'Command plugin:store|get not allowed by ACL' },
      local: '["/x"]',
      meanwhile: (s) => s.add('/z'),
      shownBefore: ['/x', '/z'],
      value: ['/x', '/z'],
      calls: [GET, ...wrote(['/x', '/z'])],
      error: 'Command plugin:store|get not allowed by ACL'
    }
  ];

  it.each(cases)('$name', async ({ reply, local, meanwhile, shownBefore, value, calls: expected, error }) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: { name: string; args: unknown }[] = [];
    let answer!: () => void;
    const answered = new Promise<void>((r) => (answer = r));
    const invoke = async (name: string, args?: Record<string, unknown>) => {
      calls.push({ name, args });
      if (name !== 'plugin:store|get') return null;
      await answered;
      if ('error' in reply) throw reply.error;
      return reply.value;
    };
    const s = storage(local === undefined ? {} : { [KEY]: local });
    const store = createHandHistoryFolderPathsStore(s, invoke);
    let settled = false;
    const saved = store.saved().then(() => (settled = true));
    meanwhile?.(store);
    await tick();
    // Changes show and reach local storage at once; the core gets nothing yet.
    expect(get(store)).toEqual(shownBefore);
    expect(s.items.get(KEY)).toBe(JSON.stringify(shownBefore));
    expect(calls).toEqual([GET]);
    expect(settled).toBe(false);

    answer();
    await saved;
    expect(get(store)).toEqual(value);
    expect(s.items.get(KEY)).toBe(JSON.stringify(value));
    expect(calls).toEqual(expected);
    expect(errors.mock.calls).toEqual(error ? [[READ_FAILED, error]] : []);
    errors.mockRestore();
  });

  it('after the answer copies each change in order, a slow copy not overtaken', async () => {
    const calls: { name: string; args: unknown }[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const invoke = async (name: string, args?: Record<string, unknown>) => {
      calls.push({ name, args });
      if (name === 'plugin:store|get') return ['/x'];
      // The first copy is slow: later copies must still land after it.
      if (calls.length === 2) await gate;
      return null;
    };
    const store = createHandHistoryFolderPathsStore(storage(), invoke);
    await tick();
    store.add('/y');
    store.remove('/x');
    await tick();
    expect(calls).toEqual([GET, set(['/x'])]);
    release();
    await store.saved();
    expect(calls).toEqual([GET, ...wrote(['/x']), ...wrote(['/x', '/y']), ...wrote(['/y'])]);
  });

  it('logs and shows a failed copy until a copy succeeds, and keeps going', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: { name: string; args: unknown }[] = [];
    const invoke = async (name: string, args?: Record<string, unknown>) => {
      calls.push({ name, args });
      if (calls.length === 2) throw 'Command plugin:store|set not allowed by ACL';
      return null;
    };
    const store = createHandHistoryFolderPathsStore(storage(), invoke);
    const shown: (string | null)[] = [];
    store.saveError.subscribe((e) => shown.push(e));
    await store.saved();
    expect(get(store.saveError)).toBe('Command plugin:store|set not allowed by ACL');
    store.add('/z');
    await store.saved();
    expect(calls).toEqual([GET, set([]), ...wrote(['/z'])]);
    expect(errors).toHaveBeenCalledWith(expect.stringMatching(/:$/), 'Command plugin:store|set not allowed by ACL');
    expect(shown).toEqual([null, 'Command plugin:store|set not allowed by ACL', null]);
    errors.mockRestore();
  });
});

describe('bet sizes', () => {
  it('update changes one button only; reset and setAll replace the whole', () => {
    const s = storage();
    const store = createBetSizesStore(s, undefined);
    store.update('3', { type: 'bigBlinds', value: 4 });
    expect(get(store)).toEqual({ ...defaultBetSizes(), '3': { type: 'bigBlinds', value: 4 } });
    const all = { ...defaultBetSizes(), '1': { type: 'bigBlinds' as const, value: 0.5 } };
    store.setAll(all);
    expect(JSON.parse(s.items.get('betSizes')!)).toEqual(all);
    store.reset();
    expect(s.items.get('betSizes')).toBe(DEFAULT_BET_SIZES);
  });

  it("follows other windows' writes and ignores removals and bad texts", () => {
    const s = storage();
    const events = new EventTarget();
    const store = createBetSizesStore(s, events);
    const seen: unknown[] = [];
    store.subscribe((v) => seen.push(v));
    const changed = { ...defaultBetSizes(), '6': { type: 'bigBlinds', value: 3 } };
    const send = (key: string | null, newValue: string | null) =>
      events.dispatchEvent(Object.assign(new Event('storage'), { key, newValue }));
    send('betSizes', JSON.stringify(changed));
    send('betSizes', null);
    send('betSizes', '{');
    send('betSizes', '[]');
    send('rngColors', DEFAULT_RNG);
    send(null, null);
    expect(seen).toEqual([defaultBetSizes(), changed]);
    expect(JSON.parse(s.items.get('betSizes')!)).toEqual(changed);
  });
});

describe('colour bands', () => {
  it('setAll and reset', () => {
    const s = storage();
    const store = createRngColorRangesStore(s);
    const bands = [
      { lower: 0, upper: 10, color: '#111111' },
      { lower: 11, upper: 100, color: '#222222' }
    ];
    store.setAll(bands);
    expect(JSON.parse(s.items.get('rngColors')!)).toEqual(bands);
    store.reset();
    expect(s.items.get('rngColors')).toBe(DEFAULT_RNG);
  });

  it('do not follow writes of other windows', () => {
    const s = storage();
    const store = createRngColorRangesStore(s);
    s.setItem('rngColors', '[{"lower":0,"upper":100,"color":"#000000"}]');
    expect(get(store)).toEqual(defaultRngColorRanges());
  });
});
