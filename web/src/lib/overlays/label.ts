// A small overlay window's label is its table's HUD label plus a suffix
// (hud_123_rng); only the first occurrence of the suffix is removed.
export function tableLabel(ownLabel: string, suffix: string): string {
  const at = ownLabel.indexOf(suffix);
  return at < 0 ? ownLabel : ownLabel.slice(0, at) + ownLabel.slice(at + suffix.length);
}

// A table's HUD window: `hud_` and the table window's number. The HUD page
// shown in any other window (the main window, say) is no table's overlay.
export function isHudWindowLabel(label: string): boolean {
  return /^hud_[0-9]+$/.test(label);
}
