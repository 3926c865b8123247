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

// Reads the core's table list at once and every two seconds; a failed read
// keeps the last list. `undefined` until the first reply: the card then
// says it is loading rather than that no table is followed.
export function pollMonitoredWindows(
  invoke: Invoke,
  onList: (list: MonitoredWindow[]) => void,
  timers: { setInterval: typeof setInterval; clearInterval: typeof clearInterval } = globalThis
): () => void {
  let stopped = false;
  const read = () =>
    invoke('get_monitored_windows')
      .then((reply) => {
        const list = acceptList(reply);
        if (!stopped && list) onList(list);
      })
      .catch((e) => console.error('Failed to fetch monitored windows:', e));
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
