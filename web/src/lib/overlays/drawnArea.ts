// What a transparent page draws, as whole-pixel rectangles of its window:
// on a desktop that does not blend the window with what lies below it, the
// shell shows only these parts of it.

export interface DrawnRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The pixels a box touches, its fractions rounded outwards; nothing for an
// empty box (a hidden element measures 0 x 0).
export function coveringRect(box: Box): DrawnRect | null {
  const x = Math.floor(box.left);
  const y = Math.floor(box.top);
  const width = Math.ceil(box.right) - x;
  const height = Math.ceil(box.bottom) - y;
  if (!(box.right > box.left && box.bottom > box.top) || width <= 0 || height <= 0) return null;
  return { x, y, width, height };
}

export function drawnRects(boxes: Iterable<Box>): DrawnRect[] {
  const out: DrawnRect[] = [];
  for (const box of boxes) {
    const r = coveringRect(box);
    if (r) out.push(r);
  }
  return out;
}

export interface DrawnAreaOptions {
  // Runs the measurement once the page has laid itself out; the frame
  // callback by default, so a drag reports once a frame.
  schedule?: (measure: () => void) => void;
}

// Reports the rectangles of the elements under root that match the selector:
// once at the start, then whenever they change (an element added, removed,
// moved, shown, hidden or grown). A report that equals the last is not sent
// again, except after a resize of the window: boxes placed by the window's
// size (a centred tag) move with no change of their own, and the shell cuts
// what it shows to the window as it was at the report. Returns the function
// that stops watching.
export function watchDrawnArea(
  root: Element,
  selector: string,
  report: (rects: DrawnRect[]) => void,
  options: DrawnAreaOptions = {}
): () => void {
  const schedule = options.schedule ?? ((f: () => void) => void requestAnimationFrame(f));
  let last: string | undefined;
  let pending = false;
  let resized = false;
  let stopped = false;
  const sized = new Set<Element>();
  const resizes = new ResizeObserver(() => later());

  function measure() {
    pending = false;
    if (stopped) return;
    const elements = [...root.querySelectorAll(selector)];
    // Size changes that no attribute shows (text that grows a box).
    for (const e of elements) {
      if (!sized.has(e)) {
        sized.add(e);
        resizes.observe(e);
      }
    }
    for (const e of [...sized]) {
      if (!e.isConnected) {
        sized.delete(e);
        resizes.unobserve(e);
      }
    }
    const rects = drawnRects(elements.map((e) => e.getBoundingClientRect()));
    const text = JSON.stringify(rects);
    if (text === last && !resized) return;
    resized = false;
    last = text;
    report(rects);
  }

  function later() {
    if (pending || stopped) return;
    pending = true;
    schedule(measure);
  }

  const mutations = new MutationObserver(() => later());
  mutations.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['style', 'class'] });
  const view = root.ownerDocument.defaultView;
  const onResize = () => {
    resized = true;
    later();
  };
  view?.addEventListener('resize', onResize);
  later();
  return () => {
    stopped = true;
    mutations.disconnect();
    resizes.disconnect();
    view?.removeEventListener('resize', onResize);
  };
}
