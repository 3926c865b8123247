import type { BetSize } from '$lib/stores/betSizes';

// The shortest decimal text of a number, never in exponent form
// (1e-7 is "0.0000001", 1e21 is "1000000000000000000000").
export function decimalText(value: number): string {
  const text = String(value);
  if (!/e/i.test(text)) return text;
  const [mantissa, exponentText] = text.toLowerCase().split('e');
  const exponent = Number(exponentText);
  const negative = mantissa.startsWith('-');
  const [whole, fraction = ''] = mantissa.replace('-', '').split('.');
  const digits = whole + fraction;
  const point = whole.length + exponent;
  let result: string;
  if (point <= 0) result = '0.' + '0'.repeat(-point) + digits;
  else if (point >= digits.length) result = digits + '0'.repeat(point - digits.length);
  else result = digits.slice(0, point) + '.' + digits.slice(point);
  return (negative ? '-' : '') + result;
}

// The overlay buttons' text: "50 %", "10 BB".
export function betSizeLabel(size: BetSize): string {
  return `${decimalText(size.value)} ${size.type === 'potPercentage' ? '%' : 'BB'}`;
}

export interface BetCall {
  name: 'input_bet_percentage_pot' | 'input_bet_big_blinds';
  args: Record<string, unknown>;
}

export function betSizeCall(label: string, size: BetSize): BetCall {
  return size.type === 'potPercentage'
    ? { name: 'input_bet_percentage_pot', args: { label, percentage: size.value } }
    : { name: 'input_bet_big_blinds', args: { label, amount: decimalText(size.value) } };
}
