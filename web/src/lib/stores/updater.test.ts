import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createUpdaterStore, shellUpdater, type DownloadEvent, type Update } from './updater';

function update(events: DownloadEvent[], fail?: unknown): Update {
  return {
    version: '0.2.0',
    async downloadAndInstall(onEvent) {
      for (const e of events) onEvent(e);
      if (fail !== undefined) throw fail;
    }
  };
}

describe('update store', () => {
  // Home finds an update, then a later check answers: none clears it, so
  // nothing can install the earlier version; a failure keeps it.
  const answers: [string, () => Promise<Update | null>, Record<string, unknown>, boolean][] = [
    ['none', async () => null, { status: "You're on the latest version!", error: null }, false],
    [
      'a failure',
      async () => {
        throw new Error('Failed to fetch the update manifest: Timeout was reached');
      },
      { status: null, error: 'Failed to fetch the update manifest: Timeout was reached' },
      true
    ]
  ];
  it.each(answers)('a later check that answers %s', async (_name, second, shown, kept) => {
    const install = vi.fn(async () => {});
    const found: Update = { version: '0.2.0', downloadAndInstall: install };
    const check = vi.fn<() => Promise<Update | null>>();
    check.mockResolvedValueOnce(found).mockImplementationOnce(second);
    const store = createUpdaterStore({ check, restart: async () => {} });
    await store.checkForUpdates();
    expect(get(store)).toMatchObject({ status: 'Update available: v0.2.0', availableUpdate: found });
    await store.checkForUpdates();
    expect(get(store)).toMatchObject({ ...shown, checking: false, availableUpdate: kept ? found : null });
    await store.downloadAndInstall();
    expect(install).toHaveBeenCalledTimes(kept ? 1 : 0);
  });

  it('installs a found update at once with autoInstall, counting progress, then restarts', async () => {
    const progress: number[] = [];
    const restart = vi.fn(async () => {});
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 300 } },
      { event: 'Progress', data: { chunkLength: 300 } },
      { event: 'Progress', data: { chunkLength: 400 } },
      { event: 'Finished' }
    ];
    const store = createUpdaterStore({ check: async () => update(events), restart });
    let checkingDuringDownload = false;
    store.subscribe((s) => {
      if (s.downloading && s.checking) checkingDuringDownload = true;
      if (progress.at(-1) !== s.progress && s.progress > 0) progress.push(s.progress);
    });
    await store.checkForUpdates(true);
    expect(progress).toEqual([30, 60, 100]);
    expect(checkingDuringDownload).toBe(true);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(get(store)).toMatchObject({ status: 'Update installed. Restarting...', downloading: true, checking: false });
  });

  it('keeps the progress without a content length', async () => {
    const store = createUpdaterStore({
      check: async () => update([{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 5 } }]),
      restart: async () => {}
    });
    await store.checkForUpdates(true);
    expect(get(store).progress).toBe(0);
  });

  it.each([
    ['an error object', new Error('The update package is signed with another key'), 'The update package is signed with another key'],
    ['a plain text', 'boom', 'Failed to install update']
  ])('shows the install failure of %s', async (_name, failure, shown) => {
    const store = createUpdaterStore({ check: async () => update([], failure), restart: async () => {} });
    await store.checkForUpdates(true);
    expect(get(store)).toMatchObject({ error: shown, downloading: false, status: 'Update available: v0.2.0' });
  });

  it.each([
    ['an error object', new Error('Failed to fetch the update manifest: Timeout was reached'), 'Failed to fetch the update manifest: Timeout was reached'],
    ['a plain text', 'boom', 'Failed to check for updates']
  ])('shows the check failure of %s', async (_name, failure, shown) => {
    const store = createUpdaterStore({
      check: async () => {
        throw failure;
      },
      restart: async () => {}
    });
    await store.checkForUpdates();
    expect(get(store)).toMatchObject({ error: shown, checking: false });
  });

  it('does nothing on install without a found update, and dismiss clears it', async () => {
    const store = createUpdaterStore({ check: async () => update([]), restart: async () => {} });
    await store.downloadAndInstall();
    expect(get(store).downloading).toBe(false);
    await store.checkForUpdates();
    store.dismiss();
    expect(get(store)).toMatchObject({ availableUpdate: null, status: null });
  });
});

describe('shell updater', () => {
  it('subscribes to the progress before installing, passes the version and turns refusals into errors', async () => {
    const order: string[] = [];
    let handler: (e: unknown) => void = () => {};
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      order.push(`${name} ${JSON.stringify(args ?? {})}`);
      if (name === 'plugin:updater|check') return { version: '0.2.0', currentVersion: '0.1.9', notes: 'n', pubDate: null };
      handler({ event: 'Started', data: { contentLength: 10 } });
      throw "The update package's signature is not valid";
    }) as never;
    const stop = vi.fn();
    const listen = vi.fn(async (name: string, h: (e: unknown) => void, options?: unknown) => {
      order.push(`listen ${name} ${JSON.stringify(options)}`);
      handler = h;
      return stop;
    }) as never;
    const platform = shellUpdater(invoke, listen);
    const found = await platform.check();
    expect(found?.version).toBe('0.2.0');
    const events: unknown[] = [];
    await expect(found!.downloadAndInstall((e) => events.push(e))).rejects.toThrow(
      "The update package's signature is not valid"
    );
    expect(order).toEqual([
      'plugin:updater|check {}',
      'listen updater-download {"target":"window"}',
      'plugin:updater|download_and_install {"version":"0.2.0"}'
    ]);
    expect(events).toEqual([{ event: 'Started', data: { contentLength: 10 } }]);
    expect(stop).toHaveBeenCalled();
  });

  it('answers null for no update and an Error for a refused check', async () => {
    await expect(shellUpdater((async () => null) as never, (async () => () => {}) as never).check()).resolves.toBeNull();
    const refusing = shellUpdater((async () => {
      throw 'The update manifest is not valid: bad JSON';
    }) as never, (async () => () => {}) as never);
    await expect(refusing.check()).rejects.toThrow('The update manifest is not valid: bad JSON');
  });
});
