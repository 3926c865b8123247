import { CalendarDate, type DateValue } from '@internationalized/date';
import type { ApexOptions } from 'apexcharts';

export type Unit = 'dollars' | 'bigBlinds';
export const UNITS: { value: Unit; label: string }[] = [
  { value: 'dollars', label: 'Dollars' },
  { value: 'bigBlinds', label: 'Big blinds' }
];

export interface SummarySeries {
  name: string;
  data: number[];
  hand_count: number[];
  group: string;
}

export interface Period {
  start?: DateValue;
  end?: DateValue;
}

export function placeholderSeries(): SummarySeries[] {
  return [{ name: 'Total hands', data: [], hand_count: [], group: 'Total hands' }];
}

// A day's bound is its local midnight in the given zone, as UTC text.
export function dayBound(day: DateValue, timeZone: string): string {
  const date = new CalendarDate(day.year, day.month, day.day);
  return date.toDate(timeZone).toISOString();
}

export interface SummaryCall {
  name: string;
  args: Record<string, unknown>;
}

// A period with only one bound (the first pick of a span) asks for all time.
export function summaryCall(unit: Unit, period: Period, token: string, timeZone: string): SummaryCall {
  const base = unit === 'dollars' ? 'get_summary_dollars' : 'get_summary_big_blinds';
  if (period.start && period.end) {
    return {
      name: `${base}_for_period`,
      args: { token, start_date: dayBound(period.start, timeZone), end_date: dayBound(period.end, timeZone) }
    };
  }
  return { name: base, args: { token } };
}

export type Preset = 'Today' | 'Last week' | 'Last month' | 'Last year' | 'Clear';
export const PRESETS: Preset[] = ['Today', 'Last week', 'Last month', 'Last year'];

// Months and years are subtracted with the day held inside the month
// (31 March less a month is the last day of February).
export function presetPeriod(preset: Preset, today: CalendarDate): Period {
  switch (preset) {
    case 'Today':
      return { start: today, end: today.add({ days: 1 }) };
    case 'Last week':
      return { start: today.subtract({ days: 7 }), end: today };
    case 'Last month':
      return { start: today.subtract({ months: 1 }), end: today };
    case 'Last year':
      return { start: today.subtract({ years: 1 }), end: today };
    default:
      return {};
  }
}

// Only the reply of the latest fetch is applied and ends the loading state.
export function createLatest() {
  let last = 0;
  return {
    begin: () => ++last,
    isLatest: (ticket: number) => ticket === last
  };
}

export function totalHands(series: SummarySeries[]): string {
  const counts = series[0]?.hand_count ?? [];
  return counts.length ? String(counts[counts.length - 1]) : '';
}

// Winnings per 100 hands: the last cumulative value over the last hand
// number. Above 2,000 hands the last point is the mean of its bucket, which
// is close enough for a rate.
export function winningPer100(series: SummarySeries[]): string {
  const first = series[0];
  const data = first?.data ?? [];
  const counts = first?.hand_count ?? [];
  if (!data.length || !counts.length) return '0';
  const hands = counts[counts.length - 1];
  const won = data[data.length - 1];
  if (!hands || !Number.isFinite(won)) return '0';
  return ((won / hands) * 100).toFixed(2);
}

export function hasHands(series: SummarySeries[]): boolean {
  return (series[0]?.hand_count?.length ?? 0) > 0;
}

export function acceptSeries(reply: unknown): SummarySeries[] | undefined {
  if (!Array.isArray(reply)) return undefined;
  const ok = reply.every(
    (s) => s && typeof s.name === 'string' && Array.isArray(s.data) && Array.isArray(s.hand_count)
  );
  return ok ? (reply as SummarySeries[]) : undefined;
}

export function chartTitles(unit: Unit) {
  return unit === 'dollars'
    ? { title: 'Dollars won over hands', yTitle: 'Dollars' }
    : { title: 'Big blinds won over hands', yTitle: 'Big blinds' };
}

export function xTicks(hands: number[]): number {
  const span = hands.length > 0 ? hands[hands.length - 1] - hands[0] : 0;
  return Math.max(1, Math.min(25, Math.floor(span)));
}

export function chartOptions(series: SummarySeries[], unit: Unit): ApexOptions {
  const hands = series[0]?.hand_count ?? [];
  const { title, yTitle } = chartTitles(unit);
  return {
    series: series.map(({ name, data, group }) => ({ name, data, group })),
    chart: {
      type: 'area',
      stacked: false,
      width: '100%',
      height: '100%',
      zoom: { type: 'x', enabled: true, autoScaleYaxis: true },
      toolbar: { autoSelected: 'zoom' },
      animations: { enabled: false },
      fontFamily: 'inherit'
    },
    colors: ['#00E396', '#fb0012', '#008FFB'],
    dataLabels: { enabled: false },
    markers: { size: 0 },
    title: { text: title, align: 'left' },
    fill: { type: 'gradient', gradient: { shadeIntensity: 1, inverseColors: false, opacityFrom: 0.5, opacityTo: 0, stops: [0, 90, 100] } },
    yaxis: { labels: { formatter: (v: number) => String(v) }, title: { text: yTitle }, tickAmount: 10 },
    // Fewer hands than ticks would give fractional steps, which the chart
    // rounds into uneven ones.
    xaxis: { type: 'numeric', categories: hands, title: { text: 'Hands' }, tickAmount: xTicks(hands) },
    tooltip: { shared: true, y: { formatter: (v: number) => String(v) } }
  };
}

const medium = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' });
export function dateText(day: DateValue): string {
  return medium.format(new Date(Date.UTC(day.year, day.month - 1, day.day)));
}

export function periodText(period: Period): string {
  if (period.start && period.end) return `${dateText(period.start)} - ${dateText(period.end)}`;
  if (period.start) return dateText(period.start);
  return 'Pick a date';
}
