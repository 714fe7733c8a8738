#!/usr/bin/env node
'use strict';
// Draws the program's own pictures: the application icon and the Overview's illustration.
//   node tools/images/make_images.js            writes web/oasis_icon.png and web/hero_patient_photo.png
//   node tools/images/make_images.js --check    exits 1 when a committed picture differs from a fresh drawing
const fs = require('node:fs');
const path = require('node:path');
const R = require('./raster.js');

const { hex, linear, radial, circle, ellipse, ring, roundRect, polygon, stroke, arcPoints, curvePoints, intersect, Canvas, encodePNG } = R;

const NAVY = hex('#10284a');
const BLUE = hex('#176eaa');
const WHITE = hex('#ffffff');

// ---- application icon: a white home with a care cross on the program's blue ---------------

function drawIcon() {
  const size = 256;
  const c = new Canvas(size, size, 5);
  c.fill(roundRect(8, 8, 248, 248, 56), linear(8, 8, hex('#1d7fc0'), 248, 248, NAVY));
  c.fill(roundRect(8, 8, 248, 248, 56), radial(70, 40, 190, hex('#ffffff', 0.16), hex('#ffffff', 0)));
  // Roof drawn as a thick stroke so its corners come out rounded, like the tiles of the menu.
  c.fill(stroke([[48, 126], [128, 58], [208, 126]], 22), WHITE);
  c.fill(roundRect(72, 112, 184, 206, 12), WHITE);
  c.fill(roundRect(160, 62, 182, 104, 4), WHITE); // chimney
  const cross = hex('#176eaa');
  c.fill(roundRect(115, 128, 141, 192, 5), cross);
  c.fill(roundRect(96, 147, 160, 173, 5), cross);
  // A small green tick: the program's "checked" badge.
  c.fill(circle(190, 194, 30), hex('#ffffff'));
  c.fill(circle(190, 194, 25), hex('#2e9e6a'));
  c.fill(stroke([[177, 195], [187, 205], [204, 184]], 8), WHITE);
  return { width: size, height: size, rgba: c.rgba(), opaque: false };
}

// ---- Overview illustration: a nurse showing a tablet to an older woman on a sofa -----------

function face(c, cx, cy, skin, opts) {
  const dark = hex('#2b2230');
  c.fill(circle(cx, cy, 50), skin);
  // ears
  c.fill(ellipse(cx - 49, cy + 6, 9, 13), skin);
  c.fill(ellipse(cx + 49, cy + 6, 9, 13), skin);
  if (opts.hairFront) opts.hairFront();
  const eyeY = cy + 2;
  c.fill(ellipse(cx - 17 + opts.look, eyeY, 5, 6.5), dark);
  c.fill(ellipse(cx + 17 + opts.look, eyeY, 5, 6.5), dark);
  c.fill(circle(cx - 15 + opts.look, eyeY - 2, 1.6), hex('#ffffff', 0.9));
  c.fill(circle(cx + 19 + opts.look, eyeY - 2, 1.6), hex('#ffffff', 0.9));
  c.fill(stroke(arcPoints(cx - 17 + opts.look, eyeY - 6, 10, Math.PI * 1.2, Math.PI * 1.8, 10), 3), hex('#000000', 0.35));
  c.fill(stroke(arcPoints(cx + 17 + opts.look, eyeY - 6, 10, Math.PI * 1.2, Math.PI * 1.8, 10), 3), hex('#000000', 0.35));
  c.fill(circle(cx - 28 + opts.look, cy + 20, 9), hex('#e86a6a', 0.22));
  c.fill(circle(cx + 28 + opts.look, cy + 20, 9), hex('#e86a6a', 0.22));
  c.fill(stroke(arcPoints(cx + opts.look, cy + 14, 16, Math.PI * 0.2, Math.PI * 0.8, 16), 4), hex('#8a3b3b'));
  c.fill(stroke(curvePoints([cx + opts.look - 2, cy + 4], [cx + opts.look + 4, cy + 10], [cx + opts.look - 3, cy + 14], 8), 3), hex('#000000', 0.18));
}

function drawHero() {
  const W = 1200;
  const H = 800;
  const c = new Canvas(W, H, 3);

  // room
  c.fill(roundRect(0, 0, W, H), linear(0, 0, hex('#eef5fb'), 0, 620, hex('#d9e8f4')));
  c.fill(roundRect(0, 612, W, H), linear(0, 612, hex('#c8d9ea'), 0, H, hex('#b6cbe0')));
  c.fill(roundRect(0, 604, W, 616), hex('#ffffff', 0.8)); // skirting board

  // window with a soft sky and a tree outside
  c.fill(roundRect(86, 96, 404, 452, 14), WHITE);
  c.fill(roundRect(104, 114, 386, 434, 6), linear(0, 114, hex('#a9d6f2'), 0, 434, hex('#e5f4fc')));
  c.fill(ellipse(200, 380, 90, 70), hex('#8cc7a1', 0.9));
  c.fill(ellipse(300, 400, 80, 50), hex('#7dbb93', 0.9));
  c.fill(ellipse(180, 190, 46, 18), hex('#ffffff', 0.85));
  c.fill(ellipse(214, 182, 34, 16), hex('#ffffff', 0.85));
  c.fill(roundRect(238, 114, 252, 434), WHITE);
  c.fill(roundRect(104, 268, 386, 282), WHITE);
  c.fill(roundRect(72, 440, 418, 462, 6), hex('#f4f8fc'));
  // curtains
  c.fill(roundRect(56, 80, 434, 96, 8), hex('#9bb4cc'));
  c.fill(polygon([[60, 92], [128, 92], [112, 300], [96, 470], [60, 470]]), hex('#f2b6a0'));
  c.fill(polygon([[430, 92], [362, 92], [378, 300], [394, 470], [430, 470]]), hex('#f2b6a0'));

  // framed picture with a heart
  c.fill(roundRect(880, 120, 1060, 260, 8), hex('#ffffff'));
  c.fill(roundRect(894, 134, 1046, 246, 4), hex('#fde8df'));
  c.fill(circle(956, 178, 20), hex('#e8735f'));
  c.fill(circle(984, 178, 20), hex('#e8735f'));
  c.fill(polygon([[938, 188], [1002, 188], [970, 222]]), hex('#e8735f'));

  // rug and shadow
  c.fill(ellipse(640, 700, 450, 64), hex('#a6bfd8'));
  c.fill(ellipse(640, 700, 410, 50), hex('#b9cfe4'));
  c.fill(ellipse(650, 628, 360, 22), hex('#0f2744', 0.16));

  // sofa
  const sofa = hex('#4f86a8');
  const sofaDark = hex('#3f7192');
  c.fill(roundRect(330, 360, 970, 560, 46), sofa);
  c.fill(roundRect(350, 380, 640, 540, 34), hex('#5a92b4'));
  c.fill(roundRect(660, 380, 950, 540, 34), hex('#5a92b4'));
  c.fill(roundRect(300, 500, 1000, 616, 30), sofaDark);
  c.fill(roundRect(282, 440, 366, 616, 34), sofa);
  c.fill(roundRect(934, 440, 1018, 616, 34), sofa);
  c.fill(roundRect(330, 612, 350, 640, 4), hex('#6b4e3d'));
  c.fill(roundRect(950, 612, 970, 640, 4), hex('#6b4e3d'));
  c.fill(roundRect(820, 420, 920, 510, 24, -0.18), hex('#f3c969')); // cushion

  // plant
  c.fill(ellipse(1110, 470, 24, 70, 0.4), hex('#5aa777'));
  c.fill(ellipse(1080, 480, 22, 64, -0.45), hex('#4f9a6b'));
  c.fill(ellipse(1096, 450, 20, 76, 0.05), hex('#66b584'));
  c.fill(polygon([[1058, 528], [1142, 528], [1130, 614], [1070, 614]]), hex('#d9825b'));
  c.fill(roundRect(1052, 520, 1148, 540, 6), hex('#e79269'));

  // ---- older woman (right), seated, looking at the tablet
  const skinW = hex('#f0c9ad');
  const cardigan = hex('#9272b8');
  const skirt = hex('#4e5c7c');
  c.fill(roundRect(700, 590, 734, 690, 14), skinW);
  c.fill(roundRect(760, 590, 794, 690, 14), skinW);
  c.fill(roundRect(688, 676, 740, 702, 12), hex('#5b4a6b'));
  c.fill(roundRect(752, 676, 804, 702, 12), hex('#5b4a6b'));
  c.fill(roundRect(676, 520, 836, 606, 36), skirt);
  c.fill(roundRect(690, 390, 840, 566, 60), cardigan);
  c.fill(polygon([[742, 392], [788, 392], [765, 446]]), hex('#f7f1ea'));
  c.fill(stroke([[765, 446], [765, 560]], 4), hex('#7a5ba0'));
  for (const y of [470, 500, 530]) c.fill(circle(772, y, 4), hex('#f7f1ea'));
  c.fill(roundRect(752, 356, 780, 400, 10), skinW);
  // hair behind the head and a bun
  c.fill(circle(768, 316, 56), hex('#d5dae2'));
  c.fill(circle(812, 276, 26), hex('#dfe3ea'));
  face(c, 764, 326, skinW, {
    look: -6,
    hairFront: () => {
      c.fill(intersect(circle(768, 316, 56), ellipse(772, 282, 58, 30)), hex('#e4e8ee'));
      c.fill(ellipse(724, 300, 14, 26, 0.3), hex('#e4e8ee'));
    }
  });
  // glasses
  c.fill(ring(740, 328, 14, 3.5), hex('#6b5a7a'));
  c.fill(ring(776, 328, 14, 3.5), hex('#6b5a7a'));
  c.fill(stroke([[754, 326], [762, 326]], 3), hex('#6b5a7a'));
  // her arm reaching toward the tablet
  c.fill(stroke([[712, 430], [680, 500], [640, 512]], 34), cardigan);
  c.fill(circle(632, 512, 15), skinW);

  // ---- nurse (left), seated, holding the tablet toward her
  const skinN = hex('#b27b58');
  const scrubs = hex('#1f78a8');
  const scrubsDark = hex('#17628a');
  c.fill(roundRect(470, 590, 504, 690, 14), scrubsDark);
  c.fill(roundRect(530, 590, 564, 690, 14), scrubsDark);
  c.fill(roundRect(458, 676, 510, 702, 12), hex('#f4f6f8'));
  c.fill(roundRect(522, 676, 574, 702, 12), hex('#f4f6f8'));
  c.fill(roundRect(452, 520, 620, 606, 36), scrubsDark);
  // ponytail behind
  c.fill(ellipse(462, 330, 22, 46, 0.5), hex('#2c2230'));
  c.fill(roundRect(450, 392, 600, 566, 58), scrubs);
  c.fill(polygon([[500, 394], [550, 394], [525, 444]]), skinN);
  c.fill(roundRect(512, 358, 540, 400, 10), skinN);
  // stethoscope around the neck
  c.fill(stroke(curvePoints([494, 404], [486, 470], [512, 488]), 5), hex('#50606f'));
  c.fill(stroke(curvePoints([556, 404], [566, 448], [548, 470]), 5), hex('#50606f'));
  c.fill(circle(512, 492, 9), hex('#9aa8b5'));
  c.fill(circle(512, 492, 5), hex('#50606f'));
  c.fill(circle(524, 312, 56), hex('#2c2230'));
  face(c, 524, 326, skinN, {
    look: 6,
    hairFront: () => {
      c.fill(intersect(circle(524, 312, 56), ellipse(520, 282, 60, 30)), hex('#3a2d3f'));
    }
  });
  // tablet, tilted toward the woman, with a simple chart and a tick on screen
  c.fill(roundRect(572, 420, 712, 516, 12, -0.12), hex('#1d2733'));
  c.fill(roundRect(582, 430, 702, 506, 6, -0.12), linear(582, 430, hex('#d7eefb'), 702, 506, hex('#9fd2ef')));
  const rot = (x, y) => {
    const cx = 642; const cy = 468; const a = -0.12;
    return [cx + (x - cx) * Math.cos(a) - (y - cy) * Math.sin(a), cy + (x - cx) * Math.sin(a) + (y - cy) * Math.cos(a)];
  };
  [[596, 486, 14], [614, 474, 26], [632, 480, 20], [650, 466, 34]].forEach(([x, top]) => {
    const p0 = rot(x, top); const p1 = rot(x, 496);
    c.fill(stroke([p0, p1], 9), hex('#176eaa'));
  });
  const t = [rot(668, 470), rot(676, 480), rot(692, 458)];
  c.fill(stroke(t, 6), hex('#2e9e6a'));
  // the nurse's hands on the tablet
  c.fill(stroke([[588, 430], [600, 470], [586, 500]], 34), scrubs);
  c.fill(circle(590, 502, 15), skinN);
  c.fill(stroke([[462, 440], [470, 510], [560, 520]], 32), scrubs);
  c.fill(circle(572, 516, 15), skinN);

  return { width: W, height: H, rgba: c.rgba(), opaque: true };
}

const OUT = path.resolve(__dirname, '../../web');
const TARGETS = [
  { file: 'oasis_icon.png', draw: drawIcon },
  { file: 'hero_patient_photo.png', draw: drawHero }
];

function main() {
  const check = process.argv.includes('--check');
  let stale = 0;
  for (const t of TARGETS) {
    const img = t.draw();
    const png = encodePNG(img.width, img.height, img.rgba, img.opaque);
    const dest = path.join(OUT, t.file);
    if (check) {
      const same = fs.existsSync(dest) && fs.readFileSync(dest).equals(png);
      if (!same) { stale++; console.error(`${t.file} differs from a fresh drawing; run node tools/images/make_images.js`); }
    } else {
      fs.writeFileSync(dest, png);
      console.log(`${t.file} ${img.width}x${img.height} ${png.length} bytes`);
    }
  }
  if (stale) process.exit(1);
}

if (require.main === module) main();
module.exports = { drawIcon, drawHero };
