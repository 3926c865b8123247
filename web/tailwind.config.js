// Colours come from the theme variables of src/app.css. Each colour also has
// an "-rgb" variable of bare channels so that opacity modifiers (bg-primary/90)
// work without color-mix(), which the shell's engine lacks.
const names = [
  'background', 'foreground', 'card', 'card-foreground', 'popover', 'popover-foreground',
  'primary', 'primary-foreground', 'secondary', 'secondary-foreground', 'muted',
  'muted-foreground', 'accent', 'accent-foreground', 'destructive', 'border', 'input', 'ring',
  'chart-1', 'chart-2', 'chart-3', 'chart-4', 'chart-5'
];
const sidebar = ['foreground', 'primary', 'primary-foreground', 'accent', 'accent-foreground', 'border', 'ring'];
const colour = (name) => `rgb(var(--${name}-rgb) / <alpha-value>)`;

const colors = Object.fromEntries(names.map((n) => [n, colour(n)]));
colors.sidebar = { DEFAULT: colour('sidebar') };
for (const n of sidebar) colors.sidebar[n] = colour(`sidebar-${n}`);

/** @type {import('tailwindcss').Config} */
export default {
  content: ['./src/**/*.{html,js,svelte,ts}'],
  theme: {
    extend: {
      colors,
      borderRadius: {
        lg: 'var(--radius)',
        md: 'calc(var(--radius) - 2px)',
        sm: 'calc(var(--radius) - 4px)'
      },
      fontFamily: {
        sans: ['var(--font-sans)'],
        mono: ['var(--font-mono)']
      }
    }
  },
  plugins: []
};
