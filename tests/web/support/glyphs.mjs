// SPDX-License-Identifier: MIT
// Which texts draw as nothing in the font of a page element: each text is
// drawn on a canvas in the computed font family of the element that
// `selector` finds, and counts as blank when it leaves no ink or the very
// pixels of a character that no font has (the engine's empty box, or
// nothing). Without a font that has their glyphs, emoji come out so, and a
// reaction is an empty pill. For tests only: the function runs inside the
// page (Chromium or the program's web view), so it uses nothing from outside
// its own body.
export function blankTexts({ selector, texts }) {
  const family = getComputedStyle(document.querySelector(selector)).fontFamily;
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (text) => {
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.font = `40px ${family}`;
    context.fillStyle = '#000';
    context.textBaseline = 'top';
    context.fillText(text, 8, 8);
    return context.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  // A noncharacter: no font maps it, so it draws as a missing glyph.
  const missing = draw('\u{10FFFE}');
  return texts.filter((text) => {
    const drawn = draw(text);
    const inked = drawn.some((value, at) => at % 4 === 3 && value > 128);
    return !inked || drawn.every((value, at) => value === missing[at]);
  });
}

// The same function as text to run through a web inspector.
export function blankTextsExpression(selector, texts) {
  return `(${blankTexts.toString()})(${JSON.stringify({ selector, texts })})`;
}
