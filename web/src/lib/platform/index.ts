import { connectWebChannel, createBridge, type EventHandler, type ListenOptions } from './bridge';

export type { EventHandler, ListenOptions, Unlisten } from './bridge';

const bridge = createBridge(connectWebChannel);

// Calls a command of the core (or a `plugin:` facility of the shell) with one
// object of arguments. Resolves with the reply's JSON value (null when the
// command replies nothing); rejects with the error text.
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge.invoke<T>(name, args);
}

// Subscribes to an event by its full name; resolves once the subscription
// stands, with a function that ends it.
export function listen<T = unknown>(name: string, handler: EventHandler<T>, options?: ListenOptions) {
  return bridge.listen<T>(name, handler, options);
}

// The label of the window that shows this page; it never changes.
export function windowLabel(): Promise<string> {
  return bridge.windowLabel();
}

// End-to-end tests drive a page through its own bridge, so that what they
// send and receive is what the page itself sees.
(globalThis as { __vmPlatform?: unknown }).__vmPlatform = { invoke, listen, windowLabel };
