// picture.js: a picture the browser can decode or draw (PNG, JPEG, GIF, WebP,
// SVG, ...) made into the ILBM the loader shows, by png2ilbm's own rules
// compiled into picture.wasm; image-q reduces the colours. The page imports
// this module only when a visitor's picture is not an ILBM already.
const kMaxSide = 8192;  // as png2ilbm
const kScreenWidth = 320;  // the loader's screen, mode 13h
const kScreenHeight = 200;

let parts = null;
function load() {
  if (!parts) {
    const wasm = fetch('picture.wasm').then((response) => {
      if (!response.ok) throw new Error('picture.wasm: ' + response.status);
      return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    parts = Promise.all([import('./image-q.mjs'), wasm]);
    parts.catch(() => { parts = null; });  // a later picture tries again
  }
  return parts;
}

const kSvgType = 'image/svg+xml';

// Whether the bytes are an SVG document: XML text (after a byte order mark,
// spaces, an XML declaration, comments or a doctype) whose first element is
// svg. A browser takes SVG only when it is told the type, never by sniffing.
function isSvg(bytes) {
  const text = new TextDecoder().decode(bytes.subarray(0, 4096)).replace(/^\uFEFF/, '');
  const prolog = /^(\s+|<\?[^]*?\?>|<!--[^]*?-->|<!DOCTYPE[^>]*>)*/i.exec(text)[0];
  return /^<svg[\s>/]/i.test(text.slice(prolog.length));
}

// The picture loaded as an image, to be measured (before it is decoded whole)
// and, for an SVG, drawn.
function loadImage(blob) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const url = URL.createObjectURL(blob);
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve(image);
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error(blob.type === kSvgType ? 'That SVG file is not one this browser can draw.'
                                               : 'That file is not a picture this browser can read.'));
    };
    image.src = url;
  });
}

// Its RGBA pixels read back through a canvas (the first frame of an
// animation), with no colour management. A raster picture is decoded without
// premultiplying, but a 2D canvas keeps its pixels premultiplied, so a pixel
// of alpha between 1 and 254 may come back a level off its colour; clear and
// opaque pixels are exact. An SVG is drawn at its own width and height, or,
// when it gives none (a viewBox only), at the largest size of its shape that
// the screen holds.
async function decode(bytes) {
  const svg = isSvg(bytes);
  const blob = new Blob([bytes], svg ? {type: kSvgType} : {});
  const image = await loadImage(blob);
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!width || !height || width > kMaxSide || height > kMaxSide) {
    throw new Error('That picture is ' + width + ' x ' + height + ' pixels; at most ' + kMaxSide +
                    ' a side can be shown.');
  }
  let source = image;  // an SVG is drawn from its image
  let size = [width, height];
  if (!svg) {
    try {
      source = await createImageBitmap(blob, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
    } catch (e) {
      throw new Error('That file is not a picture this browser can read.');
    }
  } else {
    try {
      (await createImageBitmap(image)).close();
    } catch (e) {
      // The browser makes no bitmap of an SVG of no size of its own; its
      // natural size then gives only its shape.
      const scale = Math.min(kScreenWidth / width, kScreenHeight / height);
      size = [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
    }
  }
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = size;
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
  if (source !== image) source.close();
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

// picture_quantize for the module: image-q's Wu palette from the picture's
// pixels only, then each pixel mapped to it, the sky taken as the black it is
// seen against, dithered with Floyd-Steinberg unless asked not to.
function quantizer(iq, memory) {
  return (at, width, height, colours, dither, paletteAt, indicesAt) => {
    const heap = new Uint8Array(memory.buffer);
    const count = width * height;
    const all = heap.slice(at, at + count * 4);
    const picture = new Uint8Array(count * 4);
    let opaque = 0;
    for (let i = 0; i < all.length; i += 4) {
      if (all[i + 3]) {
        picture.set(all.subarray(i, i + 4), opaque * 4);
        opaque++;
      } else {
        all.set([0, 0, 0, 255], i);
      }
    }
    if (!opaque) return 0;
    const formula = 'euclidean-bt709-noalpha';
    const palette = iq.buildPaletteSync(
        [iq.utils.PointContainer.fromUint8Array(picture.slice(0, opaque * 4), opaque, 1)],
        {colorDistanceFormula: formula, paletteQuantization: 'wuquant', colors: colours});
    const points = palette.getPointContainer().getPointArray().slice(0, colours);
    const entry = new Map();
    points.forEach((p, i) => {
      if (!entry.has(p.uint32)) entry.set(p.uint32, i);
      heap.set([p.r, p.g, p.b, 255], paletteAt + i * 4);
    });
    const mapped = iq.applyPaletteSync(iq.utils.PointContainer.fromUint8Array(all, width, height), palette, {
      colorDistanceFormula: formula,
      imageQuantization: dither ? 'floyd-steinberg' : 'nearest',
    }).toUint32Array();
    for (let i = 0; i < count; i++) heap[indicesAt + i] = entry.get(mapped[i]) || 0;
    return points.length;
  };
}

// The ILBM file of the picture in bytes; throws an Error whose message is one
// line for the visitor.
export async function convertPicture(bytes) {
  const pixels = await decode(bytes);
  const [iq, wasm] = await load();
  const fail = () => {
    throw new Error('the picture converter stopped');
  };
  let e = null;
  e = new WebAssembly.Instance(wasm, {
    env: {
      picture_quantize: (...args) => quantizer(iq, e.memory)(...args),
      emscripten_notify_memory_growth: () => {},
    },
    wasi_snapshot_preview1: {proc_exit: fail, fd_write: fail, fd_close: fail, fd_seek: fail},
  }).exports;
  e._initialize();
  const at = e.picture_pixels(pixels.width, pixels.height);
  if (!at) throw new Error('That picture is too large to convert.');
  new Uint8Array(e.memory.buffer).set(pixels.data, at);
  if (!e.picture_convert()) {
    const heap = new Uint8Array(e.memory.buffer);
    const from = e.picture_error();
    throw new Error('That picture could not be converted: ' +
                    new TextDecoder().decode(heap.subarray(from, heap.indexOf(0, from))) + '.');
  }
  const from = e.picture_file();
  return new Uint8Array(e.memory.buffer).slice(from, from + e.picture_file_size());
}
