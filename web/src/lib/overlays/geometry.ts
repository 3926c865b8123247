// Drag and resize arithmetic of the HUD editor boxes, in page pixels.

export interface Point {
  left: number;
  top: number;
}

export interface Rect extends Point {
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

// The box moves with the pointer and stays inside the window; a box wider
// (or taller) than the window is held at 0.
export function dragTo(start: Point, dx: number, dy: number, box: Size, window: Size): Point {
  return {
    left: Math.max(0, Math.min(start.left + dx, window.width - box.width)),
    top: Math.max(0, Math.min(start.top + dy, window.height - box.height))
  };
}

export type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

// West and north handles keep the opposite edge where it was; the result is
// then cut at the window's right and bottom edges (which may make the box
// smaller than its minimum).
export function resizeTo(start: Rect, handle: Handle, dx: number, dy: number, min: Size, window: Size): Rect {
  let { left, top, width, height } = start;
  if (handle.includes('e')) width = Math.max(min.width, start.width + dx);
  if (handle.includes('w')) {
    width = Math.max(min.width, start.width - dx);
    left = start.left + (start.width - width);
  }
  if (handle.includes('s')) height = Math.max(min.height, start.height + dy);
  if (handle.includes('n')) {
    height = Math.max(min.height, start.height - dy);
    top = start.top + (start.height - height);
  }
  if (left + width > window.width) width = window.width - left;
  if (top + height > window.height) height = window.height - top;
  return { left, top, width, height };
}

// Position payloads: only finite numbers apply; an absent or null field
// leaves the value as it is.
export function finiteOr(value: unknown, current: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : current;
}

export interface PositionPayload {
  positionX?: unknown;
  positionY?: unknown;
  elementWidth?: unknown;
  elementHeight?: unknown;
}

export function applyPoint(payload: unknown, current: Point): Point {
  const p = (payload ?? {}) as PositionPayload;
  return { left: finiteOr(p.positionX, current.left), top: finiteOr(p.positionY, current.top) };
}

export function applyRect(payload: unknown, current: Rect): Rect {
  const p = (payload ?? {}) as PositionPayload;
  return {
    left: finiteOr(p.positionX, current.left),
    top: finiteOr(p.positionY, current.top),
    width: finiteOr(p.elementWidth, current.width),
    height: finiteOr(p.elementHeight, current.height)
  };
}
