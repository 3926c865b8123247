import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coveringRect, watchDrawnArea, type DrawnRect } from './drawnArea';

describe('covering rectangle', () => {
  it.each([
    ['whole pixels', { left: 10, top: 20, right: 60, bottom: 70 }, { x: 10, y: 20, width: 50, height: 50 }],
    ['fractions outwards', { left: 10.5, top: 20.2, right: 60.1, bottom: 70.9 }, { x: 10, y: 20, width: 51, height: 51 }],
    ['less than a pixel', { left: 3.2, top: 3.2, right: 3.4, bottom: 3.4 }, { x: 3, y: 3, width: 1, height: 1 }],
    ['left of the window', { left: -5.5, top: 0, right: 4, bottom: 2 }, { x: -6, y: 0, width: 10, height: 2 }],
    ['hidden (0 x 0)', { left: 0, top: 0, right: 0, bottom: 0 }, null],
    ['no height', { left: 5, top: 9, right: 40, bottom: 9 }, null]
  ])('%s', (_, box, want) => expect(coveringRect(box)).toEqual(want));
});

// The test DOM lays nothing out and has no ResizeObserver: a box's place is
// its inline style, and a size change is told by hand.
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  observed = new Set<Element>();
  constructor(private readonly callback: () => void) {
    FakeResizeObserver.all.push(this);
  }
  observe(e: Element) {
    this.observed.add(e);
  }
  unobserve(e: Element) {
    this.observed.delete(e);
  }
  disconnect() {
    this.observed.clear();
  }
  fire() {
    if (this.observed.size > 0) this.callback();
  }
}

function px(e: HTMLElement, key: 'left' | 'top' | 'width' | 'height') {
  return parseFloat(e.style[key] || '0');
}

describe('drawn area', () => {
  let root: HTMLElement;
  let reports: DrawnRect[][];
  let stop: () => void;
  const settle = () => new Promise((r) => setTimeout(r, 0));

  beforeEach(() => {
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    FakeResizeObserver.all = [];
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const left = px(this, 'left');
      const top = px(this, 'top');
      return { left, top, right: left + px(this, 'width'), bottom: top + px(this, 'height') } as DOMRect;
    });
    root = document.createElement('div');
    document.body.append(root);
    reports = [];
    stop = watchDrawnArea(root, '.drawn', (r) => reports.push(r), { schedule: (f) => f() });
  });

  afterEach(() => {
    stop();
    root.remove();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  function box(left: number, top: number, width: number, height: number, cls = 'drawn') {
    const e = document.createElement('div');
    e.className = cls;
    Object.assign(e.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
    root.append(e);
    return e;
  }

  it('reports nothing drawn at the start, then each change of the boxes, and no repeat', async () => {
    expect(reports).toEqual([[]]);

    const seat = box(100, 200, 60, 40);
    box(0, 0, 500, 500, 'other');
    await settle();
    expect(reports.at(-1)).toEqual([{ x: 100, y: 200, width: 60, height: 40 }]);

    // A drag moves it; a style change that moves nothing is not reported.
    seat.style.left = '130.5px';
    await settle();
    expect(reports.at(-1)).toEqual([{ x: 130, y: 200, width: 61, height: 40 }]);
    const count = reports.length;
    seat.style.color = 'red';
    await settle();
    expect(reports.length).toBe(count);

    // Text that grows the box tells only the size observer.
    seat.style.setProperty('width', '90px');
    FakeResizeObserver.all[0].fire();
    expect(reports.at(-1)).toEqual([{ x: 130, y: 200, width: 91, height: 40 }]);

    // Position mode's boxes come and go.
    const editor = box(10, 10, 150, 50);
    await settle();
    expect(reports.at(-1)).toEqual([
      { x: 130, y: 200, width: 91, height: 40 },
      { x: 10, y: 10, width: 150, height: 50 }
    ]);
    editor.remove();
    seat.remove();
    await settle();
    expect(reports.at(-1)).toEqual([]);
    expect(FakeResizeObserver.all[0].observed.size).toBe(0);

    stop();
    box(1, 1, 5, 5);
    await settle();
    expect(reports.at(-1)).toEqual([]);
  });

  it('reports again after a resize of the window: a box placed by its size moves, and the same boxes are sent', async () => {
    // A tag centred by the window's width: its own style never changes.
    let width = 480;
    const tag = document.createElement('div');
    tag.className = 'drawn';
    root.append(tag);
    const measured = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect');
    measured.mockImplementation(function (this: HTMLElement) {
      if (this === tag) {
        const w = Math.max(200, width * 0.4);
        return { left: (width - w) / 2, top: 0, right: (width + w) / 2, bottom: 24 } as DOMRect;
      }
      const left = px(this, 'left');
      const top = px(this, 'top');
      return { left, top, right: left + px(this, 'width'), bottom: top + px(this, 'height') } as DOMRect;
    });
    const seat = box(100, 200, 60, 40);
    await settle();
    expect(reports.at(-1)).toEqual([
      { x: 140, y: 0, width: 200, height: 24 },
      { x: 100, y: 200, width: 60, height: 40 }
    ]);

    // The window narrows: the tag moves, with no change of its size.
    width = 400;
    window.dispatchEvent(new Event('resize'));
    await settle();
    expect(reports.at(-1)).toEqual([
      { x: 100, y: 0, width: 200, height: 24 },
      { x: 100, y: 200, width: 60, height: 40 }
    ]);

    // The window grows back under boxes that stay where they are: the same
    // rectangles are sent again, once.
    tag.remove();
    await settle();
    const count = reports.length;
    width = 1000;
    window.dispatchEvent(new Event('resize'));
    await settle();
    expect(reports.length).toBe(count + 1);
    expect(reports.at(-1)).toEqual([{ x: 100, y: 200, width: 60, height: 40 }]);
    seat.style.color = 'red';
    await settle();
    expect(reports.length).toBe(count + 1);

    // Stopped, a resize sends nothing.
    stop();
    window.dispatchEvent(new Event('resize'));
    await settle();
    expect(reports.length).toBe(count + 1);
  });
});
