// @ts-nocheck -- a plain script injected into the browser page, not a module of the pages.
// Takes away what the shell's engine (Chromium 102) does not have, so a page
// that relies on any of it fails here as it would in the program.
(() => {
  const drop = (owner, names) => {
    for (const name of names) {
      try {
        delete owner[name];
      } catch {
        /* not configurable: nothing to take away */
      }
    }
  };
  drop(Promise, ['withResolvers', 'try']);
  drop(Array.prototype, ['toSorted', 'toReversed', 'toSpliced', 'with']);
  drop(TypedArrayPrototype(), ['toSorted', 'toReversed', 'with']);
  drop(Array, ['fromAsync']);
  drop(Object, ['groupBy']);
  drop(Map, ['groupBy']);
  drop(AbortSignal, ['timeout', 'any']);
  drop(Set.prototype, [
    'union',
    'intersection',
    'difference',
    'symmetricDifference',
    'isSubsetOf',
    'isSupersetOf',
    'isDisjointFrom'
  ]);
  drop(String.prototype, ['isWellFormed', 'toWellFormed']);
  drop(ArrayBuffer.prototype, ['transfer', 'transferToFixedLength']);
  drop(RegExp, ['escape']);
  drop(Element.prototype, ['checkVisibility']);
  drop(globalThis, ['Iterator']);
  function TypedArrayPrototype() {
    return Object.getPrototypeOf(Int8Array.prototype);
  }
})();
