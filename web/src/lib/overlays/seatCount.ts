type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export const FIRST_RETRY_MS = 200;
export const MAX_RETRY_MS = 1000;

export interface SeatCountLoop {
  stop(): void;
  done: Promise<number | undefined>;
}

// Asks the core for the table's seat count until it answers a number. A
// table still being set up is refused, so the loop waits 200 ms, doubling
// to at most 1 s, and keeps trying (a HUD window lives only while its table
// does, so it never needs to give up). A failure is logged when it first
// happens and when its reason changes, not at every try.
export function startSeatCountLoop(
  invoke: Invoke,
  label: string,
  onCount: (count: number) => Promise<void> | void,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms))
): SeatCountLoop {
  let stopped = false;
  const done = (async () => {
    let wait = FIRST_RETRY_MS;
    let lastReason: string | undefined;
    while (!stopped) {
      let reason: string;
      try {
        const reply = await invoke('get_number_of_seats_for_table', { label });
        if (stopped) return undefined;
        if (typeof reply === 'number' && Number.isInteger(reply) && reply >= 0) {
          await onCount(reply);
          return reply;
        }
        reason = `not a seat count: ${JSON.stringify(reply)}`;
      } catch (e) {
        reason = e instanceof Error ? e.message : String(e);
      }
      if (reason !== lastReason) {
        console.error('Failed to get the number of seats:', reason);
        lastReason = reason;
      }
      if (stopped) return undefined;
      await sleep(wait);
      wait = Math.min(wait * 2, MAX_RETRY_MS);
    }
    return undefined;
  })();
  return {
    stop: () => void (stopped = true),
    done
  };
}

// Seat boxes are made for seats 1 .. n-1 and then the Hero seat 0.
export function seatOrder(count: number): number[] {
  if (count <= 0) return [];
  const seats: number[] = [];
  for (let s = 1; s < count; s++) seats.push(s);
  seats.push(0);
  return seats;
}
