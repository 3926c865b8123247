export interface SeatStats {
  vpip: number | null;
  pfr: number | null;
  threeBet: number | null;
}

// A percentage with one decimal as the core sends it; null (no preflop
// actions yet) shows as "-".
export function statText(value: unknown): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '-';
  return String(Math.round(value * 10) / 10);
}
