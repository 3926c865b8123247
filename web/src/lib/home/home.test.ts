import { describe, expect, it, vi } from 'vitest';
import { homeStartup, pollMonitoredWindows } from './activeTables';

describe('active tables', () => {
  const A = [
    { label: 'hud_1', title: 'Table A' },
    { label: 'hud_2', title: 'Table A' }
  ];
  const B = [{ label: 'hud_3', title: 'Table B' }];
  const refused = 'Window monitor not initialized';
  type Reply = unknown[] | { fail: string };

  // Each case: the replies of the reads, one at once and one every 2 s, and
  // what the card is given after each of them.
  it.each<[string, Reply[], unknown[]]>([
    [
      'a failure before any list ends the loading with an empty list and the text',
      [{ fail: refused }, { fail: refused }, []],
      [
        { tables: [], error: refused },
        { tables: [], error: refused },
        { tables: [], error: null }
      ]
    ],
    [
      'a failure after a list keeps it with the text; the next list replaces both',
      [A, { fail: refused }, B],
      [
        { tables: A, error: null },
        { tables: A, error: refused },
        { tables: B, error: null }
      ]
    ]
  ])('%s', async (_name, replies, views) => {
    vi.useFakeTimers();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const queue = [...replies];
    const invoke = vi.fn(async () => {
      const r = queue.shift()!;
      if (!Array.isArray(r)) throw r.fail;
      return r;
    });
    const seen: unknown[] = [];
    const stop = pollMonitoredWindows(invoke, (v) => seen.push(v));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(2000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(seen).toEqual(views);
    expect(errors).toHaveBeenCalledWith('Failed to fetch monitored windows:', refused);
    stop();
    await vi.advanceTimersByTimeAsync(10000);
    expect(invoke).toHaveBeenCalledTimes(3);
    errors.mockRestore();
    vi.useRealTimers();
  });

  it('shows the message of a failure that is an error object', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    const stop = pollMonitoredWindows(
      async () => {
        throw new Error('Failed to lock monitor: poisoned');
      },
      (v) => seen.push(v)
    );
    await vi.waitFor(() => expect(seen).toEqual([{ tables: [], error: 'Failed to lock monitor: poisoned' }]));
    stop();
    errors.mockRestore();
  });
});

describe('home start-up', () => {
  const logs = () => vi.spyOn(console, 'log').mockImplementation(() => {});
  it.each([
    ['both granted', [true, true], ['check_screen_recording_permission', 'check_accessibility_permission'], true],
    [
      'neither granted',
      [false, false],
      [
        'check_screen_recording_permission',
        'check_accessibility_permission',
        'request_screen_recording_permission',
        'request_accessibility_permission'
      ],
      true
    ]
  ])('%s', async (_name, answers, names, checked) => {
    const log = logs();
    const seen: string[] = [];
    const replies = [...answers];
    const check = vi.fn(async () => {});
    await homeStartup(async (name) => {
      seen.push(name.split('|')[1]);
      return name.includes('|check_') ? replies.shift() : null;
    }, check);
    expect(seen).toEqual(names);
    expect(check).toHaveBeenCalledTimes(checked ? 1 : 0);
    log.mockRestore();
  });

  it('skips the update check when a permission check fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const check = vi.fn(async () => {});
    await homeStartup(async () => {
      throw 'Command not found';
    }, check);
    expect(check).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
