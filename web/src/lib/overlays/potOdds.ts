export type PotOddsDisplay = 'percent' | 'ratio';

// Halves round up, as the box's texts are specified; toFixed would round
// 0.05-style binary fractions down.
function roundHalfUp(value: number, decimals: number): number {
  const scale = 10 ** decimals;
  return Math.floor(value * scale + 0.5 + 1e-9) / scale;
}

export function potOddsText(potOdds: unknown, display: PotOddsDisplay): string {
  if (typeof potOdds !== 'number' || !Number.isFinite(potOdds) || potOdds <= 0) return '-';
  if (display === 'percent') return `${roundHalfUp(potOdds, 0)}%`;
  return `${roundHalfUp((100 - potOdds) / potOdds, 1).toFixed(1)}:1`;
}
