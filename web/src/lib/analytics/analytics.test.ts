import { CalendarDate } from '@internationalized/date';
import { describe, expect, it } from 'vitest';
import {
  chartOptions,
  xTicks,
  createLatest,
  periodText,
  presetPeriod,
  summaryCall,
  totalHands,
  winningPer100,
  type Preset,
  type SummarySeries
} from './analytics';

const d = (y: number, m: number, day: number) => new CalendarDate(y, m, day);

describe('command and bounds', () => {
  const jan = { start: d(2025, 1, 5), end: d(2025, 1, 12) };
  it.each([
    ['Europe/Paris', 'dollars', jan, 'get_summary_dollars_for_period', '2025-01-04T23:00:00.000Z', '2025-01-11T23:00:00.000Z'],
    ['America/New_York', 'bigBlinds', jan, 'get_summary_big_blinds_for_period', '2025-01-05T05:00:00.000Z', '2025-01-12T05:00:00.000Z'],
    ['UTC', 'dollars', jan, 'get_summary_dollars_for_period', '2025-01-05T00:00:00.000Z', '2025-01-12T00:00:00.000Z'],
    // Summer time: Paris is two hours ahead in July.
    ['Europe/Paris', 'dollars', { start: d(2025, 7, 1), end: d(2025, 7, 2) }, 'get_summary_dollars_for_period', '2025-06-30T22:00:00.000Z', '2025-07-01T22:00:00.000Z']
  ] as const)('%s %s', (zone, unit, period, name, start, end) => {
    expect(summaryCall(unit, period, 'tok', zone)).toEqual({ name, args: { token: 'tok', start_date: start, end_date: end } });
  });

  it.each([
    ['dollars', {}, 'get_summary_dollars'],
    ['bigBlinds', {}, 'get_summary_big_blinds'],
    ['dollars', { start: d(2025, 1, 5) }, 'get_summary_dollars'],
    ['bigBlinds', { end: d(2025, 1, 5) }, 'get_summary_big_blinds']
  ] as const)('%s %j asks for all time', (unit, period, name) => {
    expect(summaryCall(unit, period, 'tok', 'UTC')).toEqual({ name, args: { token: 'tok' } });
  });
});

describe('presets', () => {
  it.each<[Preset, CalendarDate, object]>([
    ['Today', d(2025, 3, 31), { start: d(2025, 3, 31), end: d(2025, 4, 1) }],
    ['Last week', d(2025, 3, 3), { start: d(2025, 2, 24), end: d(2025, 3, 3) }],
    ['Last month', d(2025, 3, 31), { start: d(2025, 2, 28), end: d(2025, 3, 31) }],
    ['Last month', d(2024, 3, 31), { start: d(2024, 2, 29), end: d(2024, 3, 31) }],
    ['Last year', d(2024, 2, 29), { start: d(2023, 2, 28), end: d(2024, 2, 29) }],
    ['Clear', d(2025, 1, 1), {}]
  ])('%s from %s', (preset, today, period) => {
    const got = presetPeriod(preset, today);
    expect({ start: got.start?.toString(), end: got.end?.toString() }).toEqual({
      start: (period as { start?: CalendarDate }).start?.toString(),
      end: (period as { end?: CalendarDate }).end?.toString()
    });
  });

  it.each([
    [{}, 'Pick a date'],
    [{ start: d(2025, 1, 5) }, 'Jan 5, 2025'],
    [{ start: d(2025, 1, 5), end: d(2025, 12, 31) }, 'Jan 5, 2025 - Dec 31, 2025']
  ])('trigger text of %j', (period, text) => expect(periodText(period)).toBe(text));
});

describe('latest fetch wins', () => {
  it('applies only the latest reply, whatever order they arrive in', async () => {
    const latest = createLatest();
    const applied: string[] = [];
    let loading = true;
    const deferred: Record<string, (v: string) => void> = {};
    async function fetch(name: string) {
      const ticket = latest.begin();
      const reply = await new Promise<string>((r) => (deferred[name] = r));
      if (!latest.isLatest(ticket)) return;
      applied.push(reply);
      loading = false;
    }
    const first = fetch('first');
    const second = fetch('second');
    deferred.second('second reply');
    await second;
    deferred.first('first reply');
    await first;
    expect(applied).toEqual(['second reply']);
    expect(loading).toBe(false);
  });
});

describe('metrics', () => {
  const series = (data: number[], hands: number[]): SummarySeries[] => [{ name: 'Won', data, hand_count: hands, group: 'one' }];
  it.each([
    [series([], []), '', '0'],
    [series([1, -1234.56], [1, 200]), '200', '-617.28'],
    [series([5, 0], [1, 2]), '2', '0.00'],
    [series([10, 25.5], [1, 100]), '100', '25.50'],
    [[], '', '0']
  ])('%j → hands %s, per 100 %s', (s, hands, per100) => {
    expect(totalHands(s)).toBe(hands);
    expect(winningPer100(s)).toBe(per100);
  });

  it.each([
    ['dollars', 'Dollars won over hands', 'Dollars'],
    ['bigBlinds', 'Big blinds won over hands', 'Big blinds']
  ] as const)('chart titles in %s', (unit, title, yTitle) => {
    const options = chartOptions(series([1], [1]), unit);
    expect(options.title?.text).toBe(title);
    expect((options.yaxis as { title: { text: string } }).title.text).toBe(yTitle);
    expect(options.xaxis?.categories).toEqual([1]);
  });

  // Whole steps between hand numbers: 25 ticks once there are enough hands.
  it.each([
    [[], 1],
    [[1], 1],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13], 12],
    [[1, 41, 81, 1000], 25],
    [[3, 4.5], 1]
  ])('x ticks for hands %j: %i', (hands, ticks) => {
    expect(xTicks(hands)).toBe(ticks);
    expect(chartOptions(series(hands.map(() => 0), hands), 'dollars').xaxis?.tickAmount).toBe(ticks);
  });
});
