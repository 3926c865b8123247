// Follows the pointer anywhere in the page from a press until the release.
export function followPointer(
  press: PointerEvent | MouseEvent,
  onMove: (dx: number, dy: number) => void,
  onRelease: () => void
): void {
  press.preventDefault();
  press.stopPropagation();
  const startX = press.clientX;
  const startY = press.clientY;
  const move = (e: MouseEvent) => onMove(e.clientX - startX, e.clientY - startY);
  const up = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    onRelease();
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

export function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}
