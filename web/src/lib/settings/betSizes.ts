import { decimalText } from '$lib/overlays/betSize';
import type { BetSize, BetSizeType } from '$lib/stores/betSizes';

// The Settings tiles: "50%", "2.5 BB".
export function betSizeTile(size: BetSize): string {
  return size.type === 'potPercentage' ? `${decimalText(size.value)}%` : `${decimalText(size.value)} BB`;
}

export type BetSizeCommit = { ok: true; size: BetSize } | { ok: false; message: string };

// A row's field and list as the user left them. The core types a pot bet
// from a whole percentage, so "% Pot" takes whole numbers only.
export function commitBetSize(type: BetSizeType, text: string | number | null): BetSizeCommit {
  // A number field hands over a number (or null when empty).
  const trimmed = text === null ? '' : String(text).trim();
  const value = /^[+]?(\d+\.?\d*|\.\d+)$/.test(trimmed) ? Number(trimmed) : NaN;
  if (!Number.isFinite(value) || value <= 0) return { ok: false, message: 'Enter a number greater than 0' };
  if (type === 'potPercentage' && !Number.isInteger(value)) {
    return { ok: false, message: '% Pot takes a whole number' };
  }
  return { ok: true, size: { type, value } };
}
