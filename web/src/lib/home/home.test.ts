import { describe, expect, it, vi } from 'vitest';
import { homeStartup, pollMonitoredWindows } from './activeTables';

describe('active tables', () => {
  it('reads at once and every 2 s, keeps the list on a failure and stops when the page goes', async () => {
    vi.useFakeTimers();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const replies: (() => unknown)[] = [
      () => [],
      () => {
        throw 'Window monitor not initialized';
      },
      () => [
        { label: 'hud_1', title: 'Table A' },
        { label: 'hud_2', title: 'Table A' }
      ]
    ];
    const invoke = vi.fn(async () => replies.shift()!());
    const lists: unknown[] = [];
    const stop = pollMonitoredWindows(invoke, (l) => lists.push(l));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(2000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(lists).toEqual([
      [],
      [
        { label: 'hud_1', title: 'Table A' },
        { label: 'hud_2', title: 'Table A' }
      ]
    ]);
    expect(errors).toHaveBeenCalledWith('Failed to fetch monitored windows:', 'Window monitor not initialized');
    stop();
    await vi.advanceTimersByTimeAsync(10000);
    expect(invoke).toHaveBeenCalledTimes(3);
    errors.mockRestore();
    vi.useRealTimers();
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
