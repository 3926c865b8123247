type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface MonitoredWindow {
  label: string;
  title: string;
}

export const POLL_MS = 2000;

function acceptList(reply: unknown): MonitoredWindow[] | undefined {
  if (!Array.isArray(reply)) return undefined;
  return reply
    .filter((w) => w && typeof w.label === 'string')
    .map((w) => ({ label: w.label as string, title: typeof w.title === 'string' ? w.title : '' }));
}

// What the tables card shows: `tables` is undefined until the first read has
// ended (the card says it is loading), `error` the text of the last read
// when it failed.
export interface TablesView {
  tables: MonitoredWindow[] | undefined;
  error: string | null;
}

const failureText = (e: unknown) => (e instanceof Error ? e.message || String(e) : typeof e === 'string' ? e : String(e));

// Reads the core's table list at once and every two seconds. A failed read
// keeps the last list (an empty one when none came yet, so the card stops
// saying it is loading) and shows its text until a read succeeds.
export function pollMonitoredWindows(
  invoke: Invoke,
  onView: (view: TablesView) => void,
  timers: { setInterval: typeof setInterval; clearInterval: typeof clearInterval } = globalThis
): () => void {
  let stopped = false;
  let view: TablesView = { tables: undefined, error: null };
  const show = (next: TablesView) => {
    view = next;
    if (!stopped) onView(view);
  };
  const read = () =>
    invoke('get_monitored_windows')
      .then((reply) => {
        const list = acceptList(reply);
        if (list) show({ tables: list, error: null });
      })
      .catch((e) => {
        console.error('Failed to fetch monitored windows:', e);
        show({ tables: view.tables ?? [], error: failureText(e) });
      });
  read();
  const timer = timers.setInterval(read, POLL_MS);
  return () => {
    stopped = true;
    timers.clearInterval(timer);
  };
}

type PermissionCheck = (name: string) => Promise<unknown>;

// On every visit to Home: the platform's capture and input permissions
// (asked for when missing), then an update check. A failed check skips the
// rest, the update check included.
export async function homeStartup(invoke: PermissionCheck, checkForUpdates: () => Promise<void>): Promise<void> {
  let screen: unknown;
  let accessibility: unknown;
  try {
    screen = await invoke('plugin:macos-permissions|check_screen_recording_permission');
    accessibility = await invoke('plugin:macos-permissions|check_accessibility_permission');
  } catch (e) {
    console.error('Failed to check permissions:', e);
    return;
  }
  console.log('Screen recording permission:', screen);
  if (screen !== true) invoke('plugin:macos-permissions|request_screen_recording_permission').catch(() => {});
  if (accessibility !== true) invoke('plugin:macos-permissions|request_accessibility_permission').catch(() => {});
  await checkForUpdates();
}

export const COMMUNITY_INVITE_URL = 'https://discord.gg/vessa-marinet';
