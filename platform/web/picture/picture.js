// picture.js: a picture the browser can decode or draw (PNG, JPEG, GIF, WebP,
// SVG, ...) made into the ILBM the loader shows, by png2ilbm's own rules
// compiled into picture.wasm; its own palette and image-q's mapping reduce the
// colours. The page imports this module only when a visitor's picture is not
// an ILBM already.
const kMaxSide = 8192;  // as png2ilbm
const kScreenWidth = 320;  // the loader's screen, mode 13h
const kScreenHeight = 200;
// Larger pictures are decoded by the browser at a reduced size, this many
// pixels at most (16 MiB of RGBA): a 48-megapixel JPEG costs little more than
// a 4-megapixel one (reducedJpeg), and the screen's 320 x 200 pixels lose
// nothing by it.
const kWholePixels = 1 << 22;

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

// A palette PNG's palette as RGBA entries (alpha from tRNS), else null.
function pngPalette(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 33 || view.getUint32(0) !== 0x89504e47 || bytes[25] !== 3) return null;
  let entries = null;
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = view.getUint32(at);
    const kind = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const body = bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + length));
    if (kind === 'PLTE') {
      entries = new Uint8Array(Math.floor(body.length / 3) * 4).fill(255);
      for (let i = 0; i < entries.length / 4; i++) entries.set(body.subarray(3 * i, 3 * i + 3), 4 * i);
    } else if (kind === 'tRNS' && entries) {
      body.forEach((a, i) => { if (4 * i + 3 < entries.length) entries[4 * i + 3] = a; });
    } else if (kind === 'IDAT') {
      break;
    }
    at += 12 + length;
  }
  return entries;
}

// A large JPEG decoded at a reduced size by the decoder itself (WebCodecs'
// ImageDecoder: a half, a quarter or an eighth of each side, no more memory
// than that), then resized as options say; null where the browser has no
// such decoder. createImageBitmap's own resizing decodes the whole first.
async function reducedJpeg(bytes, options) {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8 || typeof ImageDecoder === 'undefined') return null;
  const decoder = new ImageDecoder({data: bytes, type: 'image/jpeg', colorSpaceConversion: 'none',
                                    desiredWidth: options.resizeWidth, desiredHeight: options.resizeHeight});
  try {
    const {image} = await decoder.decode();
    try {
      // Decoded at a size within the limit already (a quarter of each side of
      // a 48-megapixel photo, 2000 x 1500): taken as it is, not enlarged.
      const small = image.displayWidth * image.displayHeight <= kWholePixels;
      return await createImageBitmap(image, small ? {premultiplyAlpha: 'none', colorSpaceConversion: 'none'} : options);
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
}

// Its RGBA pixels read back through a canvas (the first frame of an
// animation), with no colour management, and the file's own width and
// height. A raster picture is decoded without premultiplying, but a 2D
// canvas keeps its pixels premultiplied, so a pixel of alpha between 1 and
// 254 may come back a level off its colour; clear and opaque pixels are
// exact. The size is judged from the header, before decoding, and a large
// picture is decoded at a reduced size. An SVG is drawn at its own width and
// height, or, when it gives none (a viewBox only), at the largest size of
// its shape that the screen holds.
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
    const options = {premultiplyAlpha: 'none', colorSpaceConversion: 'none'};
    const scale = Math.sqrt(kWholePixels / (width * height));
    if (scale < 1) {
      options.resizeWidth = Math.max(1, Math.floor(width * scale));
      options.resizeHeight = Math.max(1, Math.floor(height * scale));
      options.resizeQuality = 'high';
    }
    try {
      source = (scale < 1 && (await reducedJpeg(bytes, options))) || (await createImageBitmap(blob, options));
    } catch (e) {
      throw new Error('That file is not a picture this browser can read.');
    }
    size = [source.width, source.height];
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
  return {pixels: context.getImageData(0, 0, canvas.width, canvas.height), width, height};
}

// The weights of the channels' squared differences in the distance that
// pixels are mapped by (image-q's euclidean-bt709-noalpha): each channel's
// share of luminance.
const kRed = 0.2126, kGreen = 0.7152, kBlue = 0.0722;

// Wu's palette: the colour cube, on a histogram of 5 bits a channel, cut
// again and again into boxes, each time the box of the largest variance at
// the plane that leaves the least, until there are `colours` boxes; each box
// gives the mean of its pixels, then refined. The histogram has one empty
// cell before each axis so that its running sums need no edge cases. Colours
// are plain RGB, the opaque pixels of `pixels` (RGBA) only. Returns [r, g, b]
// entries. (image-q's own Wu quantizer keeps a fourth axis for alpha, 33
// times the cells in nested arrays, where the pixels here are all opaque: it
// took three quarters of a second.)
const kSide = 33;
function wuPalette(pixels, colours) {
  const cells = kSide * kSide * kSide;
  const w = new Float64Array(cells);
  const mr = new Float64Array(cells);
  const mg = new Float64Array(cells);
  const mb = new Float64Array(cells);
  const m2 = new Float64Array(cells);
  for (let i = 0; i < pixels.length; i += 4) {
    if (!pixels[i + 3]) continue;
    const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
    const at = ((r >> 3) + 1) * kSide * kSide + ((g >> 3) + 1) * kSide + (b >> 3) + 1;
    w[at]++;
    mr[at] += r;
    mg[at] += g;
    mb[at] += b;
    m2[at] += r * r + g * g + b * b;
  }
  // Running sums along each axis in turn: a cell then holds its whole corner
  // of the cube.
  for (const stride of [1, kSide, kSide * kSide]) {
    for (let at = 0; at < cells; at++) {
      if (Math.floor(at / stride) % kSide === 0) continue;
      w[at] += w[at - stride];
      mr[at] += mr[at - stride];
      mg[at] += mg[at - stride];
      mb[at] += mb[at - stride];
      m2[at] += m2[at - stride];
    }
  }
  // A box is [r0, r1, g0, g1, b0, b1], each low end outside it.
  const sum = (m, x) => {
    const [r0, r1, g0, g1, b0, b1] = x;
    const R0 = r0 * kSide * kSide, R1 = r1 * kSide * kSide, G0 = g0 * kSide, G1 = g1 * kSide;
    return m[R1 + G1 + b1] - m[R1 + G1 + b0] - m[R1 + G0 + b1] + m[R1 + G0 + b0] - m[R0 + G1 + b1] +
           m[R0 + G1 + b0] + m[R0 + G0 + b1] - m[R0 + G0 + b0];
  };
  const moments = (x) => [sum(w, x), sum(mr, x), sum(mg, x), sum(mb, x)];
  const variance = (x) => {
    const [n, r, g, b] = moments(x);
    return n > 1 ? sum(m2, x) - (r * r + g * g + b * b) / n : 0;
  };
  // Cuts box x in two where the parts' squared sums over their weights are
  // largest; x keeps the lower part, the upper one is returned (or null).
  const cut = (x) => {
    const whole = moments(x);
    let best = 0, axis = -1, plane = 0;
    for (let d = 0; d < 3; d++) {
      for (let p = x[2 * d] + 1; p < x[2 * d + 1]; p++) {
        const lower = x.slice();
        lower[2 * d + 1] = p;
        const [n, r, g, b] = moments(lower);
        const rest = whole[0] - n;
        if (!n || !rest) continue;
        const [R, G, B] = [whole[1] - r, whole[2] - g, whole[3] - b];
        const score = (r * r + g * g + b * b) / n + (R * R + G * G + B * B) / rest;
        if (score > best) [best, axis, plane] = [score, d, p];
      }
    }
    if (axis < 0) return null;
    const upper = x.slice();
    upper[2 * axis] = plane;
    x[2 * axis + 1] = plane;
    return upper;
  };
  const boxes = [[0, kSide - 1, 0, kSide - 1, 0, kSide - 1]];
  const spread = [variance(boxes[0])];
  while (boxes.length < colours) {
    let next = 0;
    for (let i = 1; i < boxes.length; i++) if (spread[i] > spread[next]) next = i;
    if (spread[next] <= 0) break;
    const upper = cut(boxes[next]);
    if (!upper) {
      spread[next] = 0;
      continue;
    }
    spread[next] = variance(boxes[next]);
    boxes.push(upper);
    spread.push(variance(upper));
  }
  const entries = [];
  for (const x of boxes) {
    const [n, r, g, b] = moments(x);
    if (n) entries.push([r / n, g / n, b / n]);
  }
  return refined(pixels, entries);
}

// The box means moved to the mean of the pixels nearest each (by the distance
// the pixels are mapped with), kRounds times: the boxes' straight walls split
// a smooth run of colour where no entry sits. Each distinct colour is weighed
// by its pixels.
const kRounds = 3;
function refined(pixels, entries) {
  const seen = new Map();
  for (let i = 0; i < pixels.length; i += 4) {
    if (!pixels[i + 3]) continue;
    const key = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    seen.set(key, (seen.get(key) || 0) + 1);
  }
  const colours = Int32Array.from(seen.keys());
  const weights = Float64Array.from(seen.values());
  const k = entries.length;
  const at = new Float64Array(3 * k);
  entries.forEach((e, i) => at.set(e, 3 * i));
  const sums = new Float64Array(4 * k);
  for (let round = 0; round < kRounds; round++) {
    sums.fill(0);
    for (let c = 0; c < colours.length; c++) {
      const r = colours[c] >> 16, g = (colours[c] >> 8) & 255, b = colours[c] & 255;
      let best = 0, nearest = Infinity;
      for (let i = 0; i < k; i++) {
        const dr = r - at[3 * i], dg = g - at[3 * i + 1], db = b - at[3 * i + 2];
        const d = kRed * dr * dr + kGreen * dg * dg + kBlue * db * db;
        if (d < nearest) [nearest, best] = [d, i];
      }
      const n = weights[c];
      sums[4 * best] += n;
      sums[4 * best + 1] += n * r;
      sums[4 * best + 2] += n * g;
      sums[4 * best + 3] += n * b;
    }
    for (let i = 0; i < k; i++) {
      const n = sums[4 * i];
      if (n) at.set([sums[4 * i + 1] / n, sums[4 * i + 2] / n, sums[4 * i + 3] / n], 3 * i);
    }
  }
  const out = [];
  for (let i = 0; i < k; i++) out.push([0, 1, 2].map((c) => Math.round(at[3 * i + c])));
  return out;
}

// picture_quantize for the module: a Wu palette from the picture's pixels
// only, then each pixel mapped to it by image-q, the sky taken as the black
// it is seen against, dithered with Floyd-Steinberg unless asked not to.
function quantizer(iq, memory) {
  return (at, width, height, colours, dither, paletteAt, indicesAt) => {
    const heap = new Uint8Array(memory.buffer);
    const count = width * height;
    const all = heap.slice(at, at + count * 4);
    const entries = wuPalette(all, colours);
    if (!entries.length) return 0;
    for (let i = 3; i < all.length; i += 4) {
      if (!all[i]) all.set([0, 0, 0], i - 3);
      all[i] = 255;
    }
    const palette = new iq.utils.Palette();
    const entry = new Map();
    entries.forEach(([r, g, b], i) => {
      const p = iq.utils.Point.createByRGBA(r, g, b, 255);
      if (!entry.has(p.uint32)) entry.set(p.uint32, i);
      palette.add(p);
      heap.set([r, g, b, 255], paletteAt + i * 4);
    });
    const mapped = iq.applyPaletteSync(iq.utils.PointContainer.fromUint8Array(all, width, height), palette, {
      colorDistanceFormula: 'euclidean-bt709-noalpha',
      imageQuantization: dither ? 'floyd-steinberg' : 'nearest',
    }).toUint32Array();
    for (let i = 0; i < count; i++) heap[indicesAt + i] = entry.get(mapped[i]) || 0;
    return entries.length;
  };
}

// A picture made into the loader's file by picture.wasm, which keeps its
// pixels, so that a tap can mend its sky and convert it again.
class Picture {
  constructor(e, decoded, name) {
    this.e = e;
    this.name = name;
    this.width = decoded.width;  // the file's own size, for png2ilbm's seeds
    this.height = decoded.height;
    this.decodedWidth = decoded.pixels.width;
    this.decodedHeight = decoded.pixels.height;
    this.seeds = [];
  }

  convert() {
    const e = this.e;
    if (!e.picture_convert()) {
      const heap = new Uint8Array(e.memory.buffer);
      const from = e.picture_error();
      throw new Error('That picture could not be converted: ' +
                      new TextDecoder().decode(heap.subarray(from, heap.indexOf(0, from))) + '.');
    }
    const from = e.picture_file();
    this.file = new Uint8Array(e.memory.buffer).slice(from, from + e.picture_file_size());
    this.sky = e.picture_sky();  // 0: its transparent pixels are the sky; 1: found; 2: none found
  }

  // A tap on screen pixel (x, y): the region under it becomes sky, or picture
  // again if it was sky. False on a band, where there is no picture.
  mend(x, y) {
    const at = this.e.picture_source_pixel(x, y);
    if (at < 0) return false;
    const sky = !this.e.picture_is_sky(x, y);
    this.e.picture_seed(at & 0xffff, at >>> 16, sky ? 1 : 0);
    // The seed in the file's own pixels, where png2ilbm takes it.
    const inFile = (v, from, to) => Math.min(Math.floor(((v + 0.5) * to) / from), to - 1);
    this.seeds.push((sky ? '--sky-at=' : '--not-sky-at=') + inFile(at & 0xffff, this.decodedWidth, this.width) +
                    ',' + inFile(at >>> 16, this.decodedHeight, this.height));
    this.convert();
    return true;
  }

  // The png2ilbm command that makes the same picture from the same file.
  command() {
    const quote = (s) => (/^[\w.,=+-]+$/.test(s) ? s : "'" + s.replace(/'/g, "'\\''") + "'");
    const out = this.name.replace(/\.[^.]*$/, '') + '.iff';
    return ['png2ilbm', '--background=sky', ...this.seeds, '--', this.name, out].map(quote).join(' ');
  }
}

// The picture in bytes (named name) made into the loader's file; throws an
// Error whose message is one line for the visitor.
export async function convertPicture(bytes, name) {
  const decoded = await decode(bytes);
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
  const {pixels} = decoded;
  const at = e.picture_pixels(pixels.width, pixels.height);
  if (!at) throw new Error('That picture is too large to convert.');
  new Uint8Array(e.memory.buffer).set(pixels.data, at);
  // A palette PNG decoded whole keeps its palette's order, as in png2ilbm.
  const palette = pixels.width === decoded.width ? pngPalette(bytes) : null;
  const entries = palette && e.picture_palette(palette.length / 4);
  if (entries) new Uint8Array(e.memory.buffer).set(palette, entries);
  const picture = new Picture(e, decoded, name);
  picture.convert();
  return picture;
}
