// The chart's feature entries register themselves on import and export nothing we use.
declare module 'apexcharts/features/toolbar';
declare module 'apexcharts/features/legend';
