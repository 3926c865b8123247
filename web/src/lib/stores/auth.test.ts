import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createFakeIdentity } from '$lib/identity/fake';
import { createGate, monitoringSubscriber } from '$lib/app/monitoring';
import { avatarUrl, createAuthStore, displayName, type AuthState } from './auth';

const ann = { id: 'u1', firstName: 'Ann', lastName: 'Lee', publicMetadata: { permissions: ['view:analytics'] } };
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('identity store', () => {
  it('reads a signed-in client with its token and a signed-out one', async () => {
    const fake = createFakeIdentity(ann, 'tok-a');
    const auth = createAuthStore(async () => fake);
    expect(get(auth).isLoaded).toBe(false);
    await auth.initialize();
    expect(get(auth)).toMatchObject({ isLoaded: true, isSignedIn: true, token: 'tok-a', user: { id: 'u1' } });
    expect(get(auth.hasPermission)('view:analytics')).toBe(true);
    fake.setUser(null);
    await flush();
    expect(get(auth)).toMatchObject({ isLoaded: true, isSignedIn: false, user: null, token: null });
  });

  it.each([
    [{ id: 'a', publicMetadata: {} }, false],
    [{ id: 'a' }, false],
    [{ id: 'a', publicMetadata: { permissions: 'view:analytics' } }, false],
    [{ id: 'a', publicMetadata: { permissions: ['view:analytics:x'] } }, false],
    [{ id: 'a', publicMetadata: { permissions: ['x', 'view:analytics'] } }, true]
  ])('permission of %j: %s', async (user, held) => {
    const auth = createAuthStore(async () => createFakeIdentity(user));
    await auth.initialize();
    expect(get(auth.hasPermission)('view:analytics')).toBe(held);
  });

  it('lets only the latest read set the state', async () => {
    const fake = createFakeIdentity(ann, 'old');
    const auth = createAuthStore(async () => fake);
    await auth.initialize();
    let release: (t: string) => void = () => {};
    const slow = new Promise<string>((r) => (release = r));
    const session = { getToken: vi.fn<() => Promise<string | null>>() };
    session.getToken.mockReturnValueOnce(slow).mockResolvedValueOnce('new');
    Object.defineProperty(fake, 'session', { get: () => session });
    fake.notify();
    fake.notify();
    await flush();
    release('stale');
    await flush();
    expect(get(auth).token).toBe('new');
  });

  it.each([
    [{ id: 'a', firstName: 'Ann', lastName: 'Lee' }, 'Ann Lee'],
    [{ id: 'a', firstName: 'Ann' }, 'Ann'],
    [{ id: 'a', lastName: 'Lee', email: 'a@b.c' }, 'a@b.c'],
    [{ id: 'a' }, 'User'],
    [null, 'User']
  ])('display name of %j is %s', (user, name) =>
    expect(displayName(user && { publicMetadata: {}, ...user })).toBe(name)
  );

  it.each([
    ['https://img.example.com/a.png', 'https://img.example.com/a.png'],
    ['http://img.example.com/a.png', undefined],
    ['javascript:alert(1)', undefined],
    ['not a url', undefined]
  ])('avatar %s → %s', (imageUrl, shown) => expect(avatarUrl({ id: 'a', imageUrl, publicMetadata: {} })).toBe(shown));
});

describe('layout subscriber', () => {
  function setup(state: Partial<AuthState>, permissions: string[] = []) {
    const calls: [string, unknown][] = [];
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => void calls.push([name, args]));
    const saved = vi.fn(async () => {});
    const run = monitoringSubscriber(invoke, saved);
    const user = { id: 'u', publicMetadata: { permissions } };
    const full: AuthState = { isLoaded: true, isSignedIn: false, user, token: null, appStartedAt: new Date(), ...state };
    return { calls, run: () => run(full), saved };
  }

  it.each([
    ['signed in with the permission', { isSignedIn: true, token: 't' }, ['view:analytics'], ['start_window_monitoring', 'start_hand_history_monitoring']],
    ['signed in without the permission', { isSignedIn: true, token: 't' }, [], ['start_window_monitoring']],
    ['signed in without a token', { isSignedIn: true, token: null }, ['view:analytics'], []],
    ['signed out', { isSignedIn: false }, ['view:analytics'], []],
    ['not loaded', { isLoaded: false }, [], []]
  ])('%s', async (_name, state, permissions, names) => {
    const { calls, run } = setup(state, permissions);
    await run();
    expect(calls.map((c) => c[0])).toEqual(names);
    for (const [, args] of calls) expect(args).toEqual({ token: 't' });
  });

  it('waits for the folder list to reach the core before the hand-history start', async () => {
    const { run, saved } = setup({ isSignedIn: true, token: 't' }, ['view:analytics']);
    await run();
    expect(saved).toHaveBeenCalledTimes(1);
  });

  it('logs a refused start and still sends the second one', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const names: string[] = [];
    const invoke = async (name: string) => {
      names.push(name);
      throw 'Auth failed: expired';
    };
    await monitoringSubscriber(invoke, async () => {})({
      isLoaded: true,
      isSignedIn: true,
      user: { id: 'u', publicMetadata: { permissions: ['view:analytics'] } },
      token: 't',
      appStartedAt: new Date()
    });
    expect(names).toEqual(['start_window_monitoring', 'start_hand_history_monitoring']);
    expect(errors.mock.calls.map((c) => c[0])).toEqual([
      'Failed to start window monitoring:',
      'Failed to start hand history monitoring:'
    ]);
    errors.mockRestore();
  });
});

describe('gate', () => {
  it('subscribes even when the sign-in dialog cannot be opened, so a later sign-in starts the monitors', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = createFakeIdentity(null);
    fake.failSignIn = new Error('no UI');
    const auth = createAuthStore(async () => fake);
    const seen: boolean[] = [];
    const gate = createGate({ auth, onStatus: () => {}, subscriber: async (s) => void seen.push(s.isSignedIn) });
    await gate.start();
    expect(errors).toHaveBeenCalledWith('Failed to open sign-in:', fake.failSignIn);
    fake.setUser(ann);
    await flush();
    expect(seen).toEqual([false, true]);
    errors.mockRestore();
  });

  it('shows the failure, keeps the store unloaded and loads on "Try again"', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = createFakeIdentity(ann);
    let fail = true;
    const auth = createAuthStore(async () => {
      if (fail) throw new Error('Failed to fetch');
      return fake;
    });
    const statuses: unknown[] = [];
    const gate = createGate({ auth, onStatus: (s) => statuses.push(s), subscriber: async () => {} });
    await gate.start();
    expect(statuses.at(-1)).toEqual({ status: 'Initializing...', error: 'Failed to fetch' });
    expect(get(auth).isLoaded).toBe(false);
    fail = false;
    await gate.retry();
    expect(statuses.at(-1)).toEqual({ status: 'Ready!', error: null });
    expect(get(auth).isSignedIn).toBe(true);
    expect(fake.signInCalls).toBe(0);
    errors.mockRestore();
  });
});
