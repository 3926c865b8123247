import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_UNAVAILABLE, connectWebChannel, createBridge, isValidEventName, type CoreObject } from './bridge';

function signal<Args extends unknown[]>() {
  const handlers: ((...args: Args) => void)[] = [];
  return {
    connect: (h: (...args: Args) => void) => void handlers.push(h),
    emit: (...args: Args) => handlers.forEach((h) => h(...args)),
    count: () => handlers.length
  };
}

// A stand-in for the shell's `core` object that records every call.
// Subscriptions are answered at once (unless `refuse` says otherwise), like
// the shell does; every other call waits for the test to reply.
function fakeCore(label = 'main', refuse?: string) {
  const calls: { callId: number; name: string; args: unknown }[] = [];
  const reply = signal<[number, boolean, string]>();
  const events = signal<[string]>();
  // One event as the shell sends it: a batch of one.
  const event = {
    emit: (name: string, payloadJson: string) => events.emit(`[["${name}",${payloadJson}]]`),
    count: () => events.count()
  };
  let nextEventId = 100;
  const core: CoreObject = {
    invoke: (callId, name, argsJson) => {
      calls.push({ callId, name, args: JSON.parse(argsJson) });
      if (name === 'plugin:event|listen' || name === 'plugin:event|unlisten') {
        const answer = refuse ? [false, JSON.stringify(refuse)] : [true, name.endsWith('|listen') ? String(nextEventId++) : 'null'];
        setTimeout(() => reply.emit(callId, answer[0] as boolean, answer[1] as string), 0);
      }
    },
    reply,
    events,
    windowLabel: label
  };
  return { core, calls, reply, event, events };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('commands', () => {
  it('sends the name and the JSON arguments and resolves with the reply', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const call = bridge.invoke('get_history', { limit: 3, paths: ['/a'] });
    await flush();
    expect(fake.calls).toEqual([{ callId: 1, name: 'get_history', args: { limit: 3, paths: ['/a'] } }]);
    fake.reply.emit(1, true, '{"rows":[1,2]}');
    await expect(call).resolves.toEqual({ rows: [1, 2] });
  });

  it('sends an empty object when no arguments are given and resolves null for no reply', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const call = bridge.invoke('toggle_click_through_mode');
    await flush();
    expect(fake.calls[0].args).toEqual({});
    fake.reply.emit(1, true, 'null');
    await expect(call).resolves.toBeNull();
  });

  it('rejects with the error text', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const call = bridge.invoke('get_monitored_windows');
    await flush();
    fake.reply.emit(1, false, JSON.stringify('Window monitor not initialized'));
    await expect(call).rejects.toBe('Window monitor not initialized');
  });

  it('matches replies to calls by id, in whatever order they come', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const first = bridge.invoke('a');
    const second = bridge.invoke('b');
    await flush();
    expect(fake.calls.map((c) => c.callId)).toEqual([1, 2]);
    fake.reply.emit(2, true, '"second"');
    fake.reply.emit(99, true, '"nobody"');
    fake.reply.emit(1, false, '"first failed"');
    await expect(second).resolves.toBe('second');
    await expect(first).rejects.toBe('first failed');
  });

  it('connects once and wires the signals once', async () => {
    const fake = fakeCore();
    const connect = vi.fn(async () => fake.core);
    const bridge = createBridge(connect);
    await Promise.all([bridge.windowLabel(), bridge.windowLabel(), bridge.listen('x', () => {})]);
    expect(connect).toHaveBeenCalledTimes(1);
    expect(fake.reply.count()).toBe(1);
    expect(fake.event.count()).toBe(1);
  });

  it('fails every call when there is no connection', async () => {
    const bridge = createBridge(async () => {
      throw BRIDGE_UNAVAILABLE;
    });
    await expect(bridge.invoke('get_app_config')).rejects.toBe(BRIDGE_UNAVAILABLE);
    await expect(bridge.windowLabel()).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});

describe('window label', () => {
  it('is the label the shell gives the page', async () => {
    const fake = fakeCore('hud_4242_rng');
    await expect(createBridge(async () => fake.core).windowLabel()).resolves.toBe('hud_4242_rng');
  });
});

describe('events', () => {
  // The shell sends the page an event only once it has registered the
  // subscription, which may be before its answer arrives.
  it('are subscribed through the shell and handled from the moment of the request', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const seen: unknown[] = [];
    const subscribing = bridge.listen('import-progress', (p) => seen.push(p), { target: 'window' });
    await Promise.resolve();
    await Promise.resolve();
    fake.event.emit('import-progress', '"before the answer"');
    const stop = await subscribing;
    fake.event.emit('import-progress', '"counted"');
    stop();
    stop();
    await flush();
    expect(seen).toEqual(['before the answer', 'counted']);
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ['plugin:event|listen', { event: 'import-progress', target: 'window' }],
      ['plugin:event|unlisten', { event: 'import-progress', eventId: 100 }]
    ]);
  });

  it('fails when the shell refuses the subscription', async () => {
    const fake = fakeCore('main', 'Command plugin:event|listen not allowed by ACL');
    const bridge = createBridge(async () => fake.core);
    const seen: unknown[] = [];
    await expect(bridge.listen('x', (p) => seen.push(p))).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL'
    );
    fake.event.emit('x', '1');
    expect(seen).toEqual([]);
  });

  it('lets one handler subscribe twice and end each subscription on its own', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const seen: unknown[] = [];
    const handler = (p: unknown) => seen.push(p);
    const first = await bridge.listen('e', handler);
    await bridge.listen('e', handler);
    fake.event.emit('e', '1');
    first();
    fake.event.emit('e', '2');
    expect(seen).toEqual([1, 1, 2]);
  });

  it('delivers the payloads of the subscribed name only, to every subscriber, until it ends', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const any: unknown[] = [];
    const own: unknown[] = [];
    const stopAny = await bridge.listen('hud_7_pot_position', (p) => any.push(p));
    await bridge.listen('hud_7_pot_position', (p) => own.push(p), { target: 'window' });
    fake.event.emit('hud_7_pot_position', '{"x":1,"y":2}');
    fake.event.emit('hud_8_pot_position', '{"x":9}');
    stopAny();
    fake.event.emit('hud_7_pot_position', '{"x":3,"y":4}');
    expect(any).toEqual([{ x: 1, y: 2 }]);
    expect(own).toEqual([{ x: 1, y: 2 }, { x: 3, y: 4 }]);
  });

  it('delivers the events of one message in their order, and drops an unreadable message', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await bridge.listen('hud_7_stats', (p) => seen.push(['stats', p]));
    await bridge.listen('hud_7_pot_odds_update', (p) => seen.push(['odds', p]));
    fake.events.emit('[["hud_7_stats",{"seat":1}],["hud_8_stats",{"seat":9}],["hud_7_pot_odds_update",{"potOdds":25}],["hud_7_stats",null]]');
    fake.events.emit('[["hud_7_stats",');
    expect(seen).toEqual([
      ['stats', { seat: 1 }],
      ['odds', { potOdds: 25 }],
      ['stats', null]
    ]);
    expect(errors).toHaveBeenCalledTimes(1);
    errors.mockRestore();
  });

  it('keeps delivering when one handler throws', async () => {
    const fake = fakeCore();
    const bridge = createBridge(async () => fake.core);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await bridge.listen('import-progress', () => {
      throw new Error('boom');
    });
    await bridge.listen('import-progress', (p) => seen.push(p));
    fake.event.emit('import-progress', '{"done":1}');
    expect(seen).toEqual([{ done: 1 }]);
    expect(errors).toHaveBeenCalledTimes(1);
    errors.mockRestore();
  });

  it.each([
    ['hud_1_seat_2_player_name', true],
    ['import-completed', true],
    ['a/b:c', true],
    ['', false],
    ['has space', false],
    ['dot.name', false],
    ['emoji\u{1F600}', false]
  ])('name %j valid: %s', async (name, valid) => {
    expect(isValidEventName(name)).toBe(valid);
    const bridge = createBridge(async () => fakeCore().core);
    const result = bridge.listen(name, () => {});
    if (valid) await expect(result).resolves.toBeTypeOf('function');
    else await expect(result).rejects.toContain('Invalid event name');
  });
});

describe('the web channel connection', () => {
  const globals = globalThis as Record<string, unknown>;
  afterEach(() => {
    delete globals.qt;
    delete globals.QWebChannel;
  });

  it('builds the channel on the shell transport and hands out its core object', async () => {
    const fake = fakeCore('main');
    const transport = { send: () => {} };
    let seenTransport: unknown;
    globals.qt = { webChannelTransport: transport };
    globals.QWebChannel = class {
      constructor(t: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) {
        seenTransport = t;
        setTimeout(() => ready({ objects: { core: fake.core } }), 0);
      }
    };
    await expect(connectWebChannel()).resolves.toBe(fake.core);
    expect(seenTransport).toBe(transport);
  });

  it('refuses when the page has no transport (not shown by the shell)', async () => {
    await expect(connectWebChannel()).rejects.toBe(BRIDGE_UNAVAILABLE);
  });

  it('refuses when the channel has no core object', async () => {
    globals.qt = { webChannelTransport: {} };
    globals.QWebChannel = class {
      constructor(_t: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) {
        ready({ objects: {} });
      }
    };
    await expect(connectWebChannel()).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});
