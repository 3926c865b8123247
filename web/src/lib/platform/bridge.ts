// The page's side of the shell bridge: one QWebChannel object `core` with
// the slot invoke(callId, name, argsJson), the signals reply(callId, ok,
// payloadJson) and events(batchJson), and the property windowLabel. A batch
// is a JSON array of [name, payload] pairs: the events the shell sent the
// page in one turn of its loop, in their order.

export interface Signal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
  disconnect?(handler: (...args: Args) => void): void;
}

export interface CoreObject {
  invoke(callId: number, name: string, argsJson: string): void;
  reply: Signal<[number, boolean, string]>;
  events: Signal<[string]>;
  windowLabel: string;
}

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

// `any`: events sent to whatever window; `window`: only those sent to this
// page's window or to all windows. The shell sends an event only to the
// windows it was meant for, so both see the same events.
export interface ListenOptions {
  target?: 'any' | 'window';
}

export interface Bridge {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(name: string, handler: EventHandler<T>, options?: ListenOptions): Promise<Unlisten>;
  windowLabel(): Promise<string>;
}

export const BRIDGE_UNAVAILABLE = 'The connection to the application core is not available';

// The same rule the shell applies to the names of the events it sends.
export function isValidEventName(name: string): boolean {
  return name.length > 0 && /^[A-Za-z0-9\-/:_]+$/.test(name);
}

function parsePayload(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

// connect() is called once, on first use; a failed connection fails every
// call made through this bridge.
export function createBridge(connect: () => Promise<CoreObject>): Bridge {
  let core: Promise<CoreObject> | undefined;
  let nextCallId = 0;
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<EventHandler>>();

  function onReply(callId: number, ok: boolean, payloadJson: string) {
    const call = pending.get(callId);
    if (!call) return;
    pending.delete(callId);
    const payload = parsePayload(payloadJson);
    if (ok) call.resolve(payload);
    else call.reject(typeof payload === 'string' ? payload : JSON.stringify(payload));
  }

  function onEvents(batchJson: string) {
    let batch: unknown;
    try {
      batch = JSON.parse(batchJson);
    } catch (e) {
      console.error('Unreadable events from the core:', e);
      return;
    }
    if (!Array.isArray(batch)) return;
    for (const item of batch) {
      if (Array.isArray(item) && typeof item[0] === 'string') deliver(item[0], item[1] ?? null);
    }
  }

  function deliver(name: string, payload: unknown) {
    const handlers = listeners.get(name);
    if (!handlers || handlers.size === 0) return;
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(`Event handler failed for ${name}:`, e);
      }
    }
  }

  function ready(): Promise<CoreObject> {
    if (!core) {
      core = connect().then((object) => {
        object.reply.connect(onReply);
        object.events.connect(onEvents);
        return object;
      });
    }
    return core;
  }

  async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    const object = await ready();
    const callId = ++nextCallId;
    const argsJson = JSON.stringify(args);
    return new Promise<T>((resolve, reject) => {
      pending.set(callId, { resolve: resolve as (value: unknown) => void, reject });
      try {
        object.invoke(callId, name, argsJson);
      } catch (e) {
        pending.delete(callId);
        reject(String(e));
      }
    });
  }

  return {
    invoke,

    async listen<T>(name: string, handler: EventHandler<T>, options: ListenOptions = {}): Promise<Unlisten> {
      if (!isValidEventName(name)) {
        throw `Invalid event name: ${name}`;
      }
      // The shell sends a page only the events it listens for, from the
      // moment it registers the subscription (after checking the page may
      // have it). The handler stands before the request goes out, so an
      // event sent between the registration and its answer is not lost; it
      // goes again if the shell refuses.
      let handlers = listeners.get(name);
      if (!handlers) {
        handlers = new Set();
        listeners.set(name, handlers);
      }
      // One entry per subscription, so the same handler may subscribe twice.
      const entry: EventHandler = (payload) => (handler as EventHandler)(payload);
      handlers.add(entry);
      let eventId: number;
      try {
        eventId = await invoke<number>('plugin:event|listen', {
          event: name,
          target: options.target ?? 'any'
        });
      } catch (e) {
        listeners.get(name)?.delete(entry);
        throw e;
      }
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        listeners.get(name)?.delete(entry);
        invoke('plugin:event|unlisten', { event: name, eventId }).catch((e) =>
          console.error(`Failed to end the subscription to ${name}:`, e)
        );
      };
    },

    async windowLabel(): Promise<string> {
      const object = await ready();
      return object.windowLabel;
    }
  };
}

// The real connection: the shell publishes its transport as
// `qt.webChannelTransport`; qwebchannel.js comes from the shell's resources.
interface QtGlobals {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: new (
    transport: unknown,
    ready: (channel: { objects: Record<string, unknown> }) => void
  ) => unknown;
}

export const QWEBCHANNEL_SCRIPT = 'qrc:///qtwebchannel/qwebchannel.js';

function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = () => resolve();
    script.onerror = () => reject(`Failed to load ${src}`);
    document.head.appendChild(script);
  });
}

export async function connectWebChannel(): Promise<CoreObject> {
  const globals = globalThis as unknown as QtGlobals;
  const transport = globals.qt?.webChannelTransport;
  if (!transport) throw BRIDGE_UNAVAILABLE;
  if (!globals.QWebChannel) await loadScript(QWEBCHANNEL_SCRIPT);
  const Channel = globals.QWebChannel;
  if (!Channel) throw BRIDGE_UNAVAILABLE;
  return new Promise<CoreObject>((resolve, reject) => {
    new Channel(transport, (channel) => {
      const core = channel.objects.core as CoreObject | undefined;
      if (core) resolve(core);
      else reject(BRIDGE_UNAVAILABLE);
    });
  });
}
