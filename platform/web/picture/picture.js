// picture.js: a picture the browser can decode (PNG, JPEG, GIF, WebP, ...)
// made into the ILBM the loader shows, by png2ilbm's own rules compiled into
// picture.wasm; image-q reduces the colours. The page imports this module
// only when a visitor's picture is not an ILBM already.
const kMaxSide = 8192;  // as png2ilbm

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

// The picture's size, read before it is decoded whole.
function measure(blob) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const url = URL.createObjectURL(blob);
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve([image.naturalWidth, image.naturalHeight]);
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('That file is not a picture this browser can read.'));
    };
    image.src = url;
  });
}

// Its RGBA pixels as stored in the file (the first frame of an animation):
// no colour management, alpha not premultiplied.
async function decode(bytes) {
  const blob = new Blob([bytes]);
  const [width, height] = await measure(blob);
  if (!width || !height || width > kMaxSide || height > kMaxSide) {
    throw new Error('That picture is ' + width + ' x ' + height + ' pixels; at most ' + kMaxSide +
                    ' a side can be shown.');
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
  } catch (e) {
    throw new Error('That file is not a picture this browser can read.');
  }
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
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

// The ILBM file of the picture in bytes, with noSky set when the converter
// looked for a sky and found none; throws an Error whose message is one line
// for the visitor.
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
  const file = new Uint8Array(e.memory.buffer).slice(from, from + e.picture_file_size());
  file.noSky = e.picture_no_sky() === 1;
  return file;
}
