import { describe, expect, it, vi } from 'vitest';
import { defaultRngColorRanges } from '$lib/stores/rngColorRanges';
import { betSizeCall, betSizeLabel, decimalText } from './betSize';
import { applyPoint, applyRect, dragTo, resizeTo, type Handle } from './geometry';
import { isHudWindowLabel, tableLabel } from './label';
import { potOddsText } from './potOdds';
import { createRoller, rollColor, rollValue } from './rng';
import { seatOrder, startSeatCountLoop } from './seatCount';

describe('table label', () => {
  it.each([
    ['hud_123_rng', '_rng', 'hud_123'],
    ['hud_123_pot_odds', '_pot_odds', 'hud_123'],
    ['hud_123_bet_size', '_bet_size', 'hud_123'],
    ['hud_1_rng_rng', '_rng', 'hud_1_rng'],
    ['hud_77', '_rng', 'hud_77']
  ])('%s less %s is %s', (own, suffix, table) => expect(tableLabel(own, suffix)).toBe(table));

  it.each([
    ['hud_123', true],
    ['hud_123_rng', false],
    ['hud_', false],
    ['main', false],
    ['xhud_1', false]
  ])('%s is a HUD window: %s', (label, hud) => expect(isHudWindowLabel(label)).toBe(hud));
});

describe('roll colour', () => {
  const gap = [
    { lower: 0, upper: 25, color: '#dd2121' },
    { lower: 30, upper: 100, color: '#deb44a' }
  ];
  const overlap = [
    { lower: 0, upper: 50, color: '#111111' },
    { lower: 40, upper: 100, color: '#222222' }
  ];
  it.each([
    [0, defaultRngColorRanges(), '#4ade80'],
    [25, defaultRngColorRanges(), '#4ade80'],
    [26, defaultRngColorRanges(), '#deb44a'],
    [75, defaultRngColorRanges(), '#deb44a'],
    [76, defaultRngColorRanges(), '#dd2121'],
    [100, defaultRngColorRanges(), '#dd2121'],
    [27, gap, '#4ade80'],
    [45, overlap, '#111111']
  ])('%i → %s', (value, bands, colour) => expect(rollColor(value, bands)).toBe(colour));

  it.each([
    [0, 1],
    [0.004, 1],
    [0.5, 51],
    [0.999999, 100]
  ])('r %f rolls %i', (r, value) => expect(rollValue(r)).toBe(value));
});

describe('roll timing', () => {
  function setup(locked = false) {
    vi.useFakeTimers();
    const numbers: number[] = [];
    const roller = createRoller((n) => numbers.push(n), () => {}, { random: () => 0.41, locked: () => locked });
    return { numbers, roller };
  }

  it('shows the number 100 ms after the trigger, not at once', () => {
    const { numbers, roller } = setup();
    expect(roller.trigger()).toBe(true);
    vi.advanceTimersByTime(99);
    expect(numbers).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(numbers).toEqual([42]);
    vi.useRealTimers();
  });

  it('takes one roll for two triggers 200 ms apart and a new one 400 ms after the first', () => {
    const { numbers, roller } = setup();
    roller.trigger();
    vi.advanceTimersByTime(200);
    expect(roller.trigger()).toBe(false);
    vi.advanceTimersByTime(200);
    expect(roller.animating).toBe(false);
    expect(roller.trigger()).toBe(true);
    vi.advanceTimersByTime(400);
    expect(numbers).toEqual([42, 42]);
    vi.useRealTimers();
  });

  it('ignores every trigger while the box is draggable', () => {
    const { numbers, roller } = setup(true);
    expect(roller.trigger()).toBe(false);
    vi.advanceTimersByTime(500);
    expect(numbers).toEqual([]);
    vi.useRealTimers();
  });
});

describe('pot-odds text', () => {
  it.each([
    [25, '25%', '3.0:1'],
    [40, '40%', '1.5:1'],
    [12.5, '13%', '7.0:1'],
    [33.3, '33%', '2.0:1'],
    [0.4, '0%', '249.0:1'],
    [0, '-', '-'],
    [-3, '-', '-'],
    [null, '-', '-'],
    [NaN, '-', '-'],
    [undefined, '-', '-'],
    ['25', '-', '-']
  ])('%s → %s / %s', (p, percent, ratio) => {
    expect(potOddsText(p, 'percent')).toBe(percent);
    expect(potOddsText(p, 'ratio')).toBe(ratio);
  });
});

describe('drag', () => {
  const window = { width: 800, height: 600 };
  it.each([
    ['moves with the pointer', { left: 100, top: 100 }, 30, -20, { width: 150, height: 50 }, { left: 130, top: 80 }],
    ['stops at the right edge', { left: 600, top: 0 }, 200, 0, { width: 150, height: 50 }, { left: 650, top: 0 }],
    ['stops at the left edge', { left: 10, top: 0 }, -50, 0, { width: 150, height: 50 }, { left: 0, top: 0 }],
    ['stops at the bottom edge', { left: 0, top: 500 }, 0, 200, { width: 48, height: 48 }, { left: 0, top: 552 }],
    ['holds a box wider than the window at 0', { left: 0, top: 0 }, 40, 0, { width: 900, height: 50 }, { left: 0, top: 0 }]
  ])('%s', (_name, start, dx, dy, box, end) => expect(dragTo(start, dx, dy, box, window)).toEqual(end));
});

describe('resize', () => {
  const window = { width: 800, height: 600 };
  const pot = { width: 50, height: 50 };
  const bet = { width: 50, height: 25 };
  const start = { left: 300, top: 200, width: 80, height: 60 };
  it.each<[string, Handle, number, number, { width: number; height: number }, object]>([
    ['left edge 10 px left', 'w', -10, 0, pot, { left: 290, top: 200, width: 90, height: 60 }],
    ['left edge 40 px right', 'w', 40, 0, pot, { left: 330, top: 200, width: 50, height: 60 }],
    ['right edge grows', 'e', 25, 0, pot, { left: 300, top: 200, width: 105, height: 60 }],
    ['top edge keeps the bottom', 'n', 0, 40, bet, { left: 300, top: 235, width: 80, height: 25 }],
    ['pot area not lower than 50', 's', 0, -40, pot, { left: 300, top: 200, width: 80, height: 50 }],
    ['bet area not lower than 25', 's', 0, -40, bet, { left: 300, top: 200, width: 80, height: 25 }],
    ['cut at the right edge', 'se', 600, 600, pot, { left: 300, top: 200, width: 500, height: 400 }],
    ['top-left corner', 'nw', -20, -20, pot, { left: 280, top: 180, width: 100, height: 80 }]
  ])('%s', (_name, handle, dx, dy, min, end) => expect(resizeTo(start, handle, dx, dy, min, window)).toEqual(end));

  it('may leave a box smaller than its minimum after the cut at the window edge', () => {
    expect(resizeTo({ left: 780, top: 0, width: 50, height: 50 }, 'e', 0, 0, pot, window).width).toBe(20);
  });
});

describe('position payloads', () => {
  it('apply finite numbers only', () => {
    const rect = { left: 1, top: 2, width: 3, height: 4 };
    expect(applyRect({ positionX: 300, positionY: 200, elementWidth: 80, elementHeight: 60 }, rect)).toEqual({
      left: 300,
      top: 200,
      width: 80,
      height: 60
    });
    expect(applyRect({ positionX: null, positionY: 'x', elementWidth: NaN }, rect)).toEqual(rect);
    expect(applyPoint({ positionY: 9 }, { left: 5, top: 5 })).toEqual({ left: 5, top: 9 });
    expect(applyPoint(null, { left: 5, top: 5 })).toEqual({ left: 5, top: 5 });
  });
});

describe('seat-count loop', () => {
  function scripted(replies: (() => unknown)[]) {
    const calls: unknown[] = [];
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      const next = replies.shift();
      if (!next) throw 'no more replies';
      return next();
    });
    return { invoke, calls };
  }
  const refuse = (label: string) => () => {
    throw `Table with label '${label}' not found`;
  };

  it('retries refusals and odd replies with a growing wait up to 1 s, past ten tries, logging each reason once', async () => {
    const replies: (() => unknown)[] = [...Array(12)].map(() => refuse('hud_5'));
    replies.push(() => 'not a number', () => 6);
    const { invoke, calls } = scripted(replies);
    const waits: number[] = [];
    const counts: number[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const loop = startSeatCountLoop(invoke, 'hud_5', (n) => void counts.push(n), async (ms) => void waits.push(ms));
    await expect(loop.done).resolves.toBe(6);
    const logged = errors.mock.calls.map((c) => c[1]);
    errors.mockRestore();
    expect(counts).toEqual([6]);
    expect(calls).toHaveLength(14);
    expect(calls[0]).toEqual(['get_number_of_seats_for_table', { label: 'hud_5' }]);
    expect(waits.slice(0, 5)).toEqual([200, 400, 800, 1000, 1000]);
    expect(waits).toHaveLength(13);
    expect(logged).toEqual(["Table with label 'hud_5' not found", 'not a seat count: "not a number"']);
  });

  it('stops asking once stopped', async () => {
    const { invoke } = scripted([refuse('hud_5'), () => 6]);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const holder: { loop?: ReturnType<typeof startSeatCountLoop> } = {};
    const loop = startSeatCountLoop(invoke, 'hud_5', () => {}, async () => holder.loop?.stop());
    holder.loop = loop;
    await expect(loop.done).resolves.toBeUndefined();
    errors.mockRestore();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    [6, [1, 2, 3, 4, 5, 0]],
    [1, [0]],
    [0, []]
  ])('seat boxes for %i seats: %j', (count, seats) => expect(seatOrder(count)).toEqual(seats));
});

describe('bet-size calls', () => {
  it.each([
    [{ type: 'potPercentage', value: 75 }, 'input_bet_percentage_pot', { label: 'hud_123', percentage: 75 }, '75 %'],
    [{ type: 'bigBlinds', value: 10 }, 'input_bet_big_blinds', { label: 'hud_123', amount: '10' }, '10 BB'],
    [{ type: 'bigBlinds', value: 2.5 }, 'input_bet_big_blinds', { label: 'hud_123', amount: '2.5' }, '2.5 BB'],
    [{ type: 'bigBlinds', value: 1e-7 }, 'input_bet_big_blinds', { label: 'hud_123', amount: '0.0000001' }, '0.0000001 BB'],
    [{ type: 'bigBlinds', value: 1e21 }, 'input_bet_big_blinds', { label: 'hud_123', amount: '1000000000000000000000' }, '1000000000000000000000 BB']
  ] as const)('%j', (size, name, args, label) => {
    expect(betSizeCall('hud_123', size)).toEqual({ name, args });
    expect(betSizeLabel(size)).toBe(label);
  });

  it.each([
    [1.5e-10, '0.00000000015'],
    [-2.5e-8, '-0.000000025'],
    [1.25e22, '12500000000000000000000'],
    [0.1, '0.1']
  ])('decimal text of %d is %s', (value, text) => expect(decimalText(value)).toBe(text));
});
