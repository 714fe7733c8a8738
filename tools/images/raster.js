'use strict';
// A tiny anti-aliased rasterizer and PNG writer, so the program's two pictures can be redrawn from
// source on any machine with Node alone (no image tools, no third-party artwork).
const zlib = require('node:zlib');

// ---- colours --------------------------------------------------------------------------------

function hex(h, alpha = 1) {
  const s = h.replace('#', '');
  return [parseInt(s.slice(0, 2), 16), parseInt(s.slice(2, 4), 16), parseInt(s.slice(4, 6), 16), alpha];
}

function mix(a, b, t) {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t];
}

/** Linear gradient paint from (x0,y0) colour c0 to (x1,y1) colour c1. */
function linear(x0, y0, c0, x1, y1, c1) {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy || 1;
  return (x, y) => {
    const t = Math.max(0, Math.min(1, ((x - x0) * dx + (y - y0) * dy) / len2));
    return mix(c0, c1, t);
  };
}

/** Radial gradient paint, c0 at the centre to c1 at radius r. */
function radial(cx, cy, r, c0, c1) {
  return (x, y) => mix(c0, c1, Math.max(0, Math.min(1, Math.hypot(x - cx, y - cy) / r)));
}

// ---- shapes: each is { bbox: [x0, y0, x1, y1], inside(x, y) } -------------------------------

function circle(cx, cy, r) {
  return { bbox: [cx - r, cy - r, cx + r, cy + r], inside: (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r };
}

function ellipse(cx, cy, rx, ry, angle = 0) {
  const c = Math.cos(-angle);
  const s = Math.sin(-angle);
  const m = Math.max(rx, ry);
  return {
    bbox: [cx - m, cy - m, cx + m, cy + m],
    inside: (x, y) => {
      const u = (x - cx) * c - (y - cy) * s;
      const v = (x - cx) * s + (y - cy) * c;
      return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1;
    }
  };
}

function ring(cx, cy, r, width) {
  const ro = r + width / 2;
  const ri = Math.max(0, r - width / 2);
  return { bbox: [cx - ro, cy - ro, cx + ro, cy + ro], inside: (x, y) => { const d = (x - cx) ** 2 + (y - cy) ** 2; return d <= ro * ro && d >= ri * ri; } };
}

/** Axis-aligned rectangle with corner radius, optionally rotated about its centre. */
function roundRect(x0, y0, x1, y1, radius = 0, angle = 0) {
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const hw = (x1 - x0) / 2;
  const hh = (y1 - y0) / 2;
  const r = Math.min(radius, hw, hh);
  const c = Math.cos(-angle);
  const s = Math.sin(-angle);
  const m = Math.hypot(hw, hh);
  return {
    bbox: angle ? [cx - m, cy - m, cx + m, cy + m] : [x0, y0, x1, y1],
    inside: (x, y) => {
      let u = (x - cx) * c - (y - cy) * s;
      let v = (x - cx) * s + (y - cy) * c;
      u = Math.abs(u) - (hw - r);
      v = Math.abs(v) - (hh - r);
      if (u > r || v > r) return false;
      if (u <= 0 || v <= 0) return true;
      return u * u + v * v <= r * r;
    }
  };
}

function polygon(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return {
    bbox: [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)],
    inside: (x, y) => {
      let inside = false;
      for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
        const [xi, yi] = points[i];
        const [xj, yj] = points[j];
        if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
      }
      return inside;
    }
  };
}

function segDist2(x, y, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  let t = len2 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  const px = ax + t * dx - x;
  const py = ay + t * dy - y;
  return px * px + py * py;
}

/** A stroked polyline with round caps and joins. */
function stroke(points, width) {
  const h = width / 2;
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return {
    bbox: [Math.min(...xs) - h, Math.min(...ys) - h, Math.max(...xs) + h, Math.max(...ys) + h],
    inside: (x, y) => {
      for (let i = 1; i < points.length; i++) {
        if (segDist2(x, y, points[i - 1][0], points[i - 1][1], points[i][0], points[i][1]) <= h * h) return true;
      }
      return points.length === 1 && (x - points[0][0]) ** 2 + (y - points[0][1]) ** 2 <= h * h;
    }
  };
}

/** Points along a circular arc (angles in radians, y pointing down). */
function arcPoints(cx, cy, r, a0, a1, steps = 24) {
  const out = [];
  for (let i = 0; i <= steps; i++) {
    const a = a0 + ((a1 - a0) * i) / steps;
    out.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return out;
}

/** Points of a quadratic curve from p0 through control c to p1. */
function curvePoints(p0, c, p1, steps = 24) {
  const out = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const a = (1 - t) * (1 - t);
    const b = 2 * (1 - t) * t;
    const d = t * t;
    out.push([a * p0[0] + b * c[0] + d * p1[0], a * p0[1] + b * c[1] + d * p1[1]]);
  }
  return out;
}

function intersect(a, b) {
  return {
    bbox: [Math.max(a.bbox[0], b.bbox[0]), Math.max(a.bbox[1], b.bbox[1]), Math.min(a.bbox[2], b.bbox[2]), Math.min(a.bbox[3], b.bbox[3])],
    inside: (x, y) => a.inside(x, y) && b.inside(x, y)
  };
}

function subtract(a, b) {
  return { bbox: a.bbox, inside: (x, y) => a.inside(x, y) && !b.inside(x, y) };
}

// ---- canvas ---------------------------------------------------------------------------------

class Canvas {
  constructor(width, height, samples = 4) {
    this.width = width;
    this.height = height;
    this.samples = samples;
    this.px = new Float64Array(width * height * 4); // premultiplied RGBA, 0..1
  }

  /** Paints a shape with a colour [r, g, b, a] (0..255, alpha 0..1) or a paint function. */
  fill(shape, paint) {
    const n = this.samples;
    const x0 = Math.max(0, Math.floor(shape.bbox[0]));
    const y0 = Math.max(0, Math.floor(shape.bbox[1]));
    const x1 = Math.min(this.width, Math.ceil(shape.bbox[2]) + 1);
    const y1 = Math.min(this.height, Math.ceil(shape.bbox[3]) + 1);
    const colourAt = typeof paint === 'function' ? paint : () => paint;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        let hits = 0;
        for (let sy = 0; sy < n; sy++) {
          for (let sx = 0; sx < n; sx++) {
            if (shape.inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n)) hits++;
          }
        }
        if (!hits) continue;
        const col = colourAt(x + 0.5, y + 0.5);
        const a = (col[3] === undefined ? 1 : col[3]) * (hits / (n * n));
        const i = (y * this.width + x) * 4;
        const keep = 1 - a;
        this.px[i] = (col[0] / 255) * a + this.px[i] * keep;
        this.px[i + 1] = (col[1] / 255) * a + this.px[i + 1] * keep;
        this.px[i + 2] = (col[2] / 255) * a + this.px[i + 2] * keep;
        this.px[i + 3] = a + this.px[i + 3] * keep;
      }
    }
    return this;
  }

  /** Straight (non-premultiplied) 8-bit RGBA rows. */
  rgba() {
    const out = Buffer.alloc(this.width * this.height * 4);
    for (let i = 0; i < this.width * this.height; i++) {
      const a = this.px[i * 4 + 3];
      for (let k = 0; k < 3; k++) out[i * 4 + k] = a > 0 ? Math.round(Math.min(1, this.px[i * 4 + k] / a) * 255) : 0;
      out[i * 4 + 3] = Math.round(a * 255);
    }
    return out;
  }
}

// ---- PNG ------------------------------------------------------------------------------------

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/** Encodes RGBA (or RGB when `opaque`) pixels as PNG, choosing a filter per row. */
function encodePNG(width, height, rgba, opaque = false) {
  const bpp = opaque ? 3 : 4;
  const stride = width * bpp;
  const raw = Buffer.alloc(width * height * bpp);
  for (let i = 0, j = 0; i < width * height; i++) {
    raw[j++] = rgba[i * 4];
    raw[j++] = rgba[i * 4 + 1];
    raw[j++] = rgba[i * 4 + 2];
    if (!opaque) raw[j++] = rgba[i * 4 + 3];
  }
  const filtered = Buffer.alloc((stride + 1) * height);
  const line = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const cur = raw.subarray(y * stride, (y + 1) * stride);
    const prev = y ? raw.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    let best = null;
    let bestScore = Infinity;
    for (let f = 0; f < 5; f++) {
      let score = 0;
      for (let x = 0; x < stride; x++) {
        const a = x >= bpp ? cur[x - bpp] : 0;
        const b = prev[x];
        const c = x >= bpp ? prev[x - bpp] : 0;
        const pred = f === 0 ? 0 : f === 1 ? a : f === 2 ? b : f === 3 ? (a + b) >> 1 : paeth(a, b, c);
        const v = (cur[x] - pred) & 0xff;
        line[x] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) { bestScore = score; best = [f, Buffer.from(line)]; }
    }
    filtered[y * (stride + 1)] = best[0];
    best[1].copy(filtered, y * (stride + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = opaque ? 2 : 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(filtered, { level: 9 })),
    chunk('IEND', Buffer.alloc(0))
  ]);
}

module.exports = {
  hex, mix, linear, radial,
  circle, ellipse, ring, roundRect, polygon, stroke, arcPoints, curvePoints, intersect, subtract,
  Canvas, encodePNG
};
