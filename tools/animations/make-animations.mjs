#!/usr/bin/env node
// Draws the incubator's two animations as Lottie JSON and writes them to assets/animations:
//
//   incubadora.json      eggs warming under a lamp in a glass incubator (a 3 s loop)
//   abriendo_huevo.json  an egg that rocks, cracks, opens on a chick and closes (a 4 s loop)
//
// Usage: node tools/animations/make-animations.mjs [output folder]
//
// Only what Qt Lottie plays is used: shape layers of groups (ellipse, rectangle, path,
// fill, stroke, transform), frame mode, no precomps, expressions, masks or images.
// Keyframes carry both start ("s") and end ("e") values and the last one only its time,
// which every player reads alike. Movement is sampled from smooth periodic functions
// every few frames (linear keyframes), so frame 0 follows the last frame seamlessly;
// positions are split into x and y, and colours are never animated (opacity is).

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, '..', '..', 'assets', 'animations'));

const FPS = 30;
const SIZE = 300;
const STEP = 3; // frames between sampled keyframes

const round = (v) => Math.round(v * 100) / 100;
const hex = (h, a = 1) => {
  const n = parseInt(h.slice(1), 16);
  return [round(((n >> 16) & 255) / 255), round(((n >> 8) & 255) / 255), round((n & 255) / 255), a];
};

// ---- properties -------------------------------------------------------------------------

const fixed = (k) => ({ a: 0, k });
const LINEAR = { i: { x: [1], y: [1] }, o: { x: [0], y: [0] } };

// A scalar sampled from f(frame) every STEP frames over [0, length]. Samples that a
// straight line through their neighbours already gives (still stretches, steady motion)
// are left out, which keeps the files small.
function sampled(length, f) {
  const points = [];
  for (let t = 0; t < length; t += STEP) points.push([t, round(f(t))]);
  points.push([length, round(f(length))]);
  const kept = [points[0]];
  for (let n = 1; n + 1 < points.length; ++n) {
    const [t0, v0] = kept[kept.length - 1];
    const [t2, v2] = points[n + 1];
    const [t1, v1] = points[n];
    if (Math.abs(v0 + (v2 - v0) * (t1 - t0) / (t2 - t0) - v1) > 0.15) kept.push(points[n]);
  }
  kept.push(points[points.length - 1]);
  const k = [];
  for (let n = 0; n + 1 < kept.length; ++n)
    k.push({ t: kept[n][0], s: [kept[n][1]], e: [kept[n + 1][1]], ...LINEAR });
  k.push({ t: length });
  return { a: 1, k };
}

// A uniform scale (percent) sampled from f(frame).
function sampledScale(length, f) {
  const scalar = sampled(length, f);
  return {
    a: 1,
    k: scalar.k.map((kf) => (kf.s ? { ...kf, s: [kf.s[0], kf.s[0]], e: [kf.e[0], kf.e[0]] } : kf)),
  };
}

// Split position: each coordinate fixed or sampled.
function position(length, x, y) {
  const axis = (v) => (typeof v === 'function' ? sampled(length, v) : fixed(v));
  if (typeof x !== 'function' && typeof y !== 'function') return fixed([x, y]);
  return { s: true, x: axis(x), y: axis(y) };
}

// A group transform (or a layer's, with `layer`): anchor, position, scale, rotation, opacity.
function transform(length, { x = 0, y = 0, ax = 0, ay = 0, scale = 100, rotation = 0, opacity = 100 } = {}, layer = false) {
  const value = (v) => (typeof v === 'function' ? sampled(length, v) : fixed(v));
  const t = {
    a: fixed(layer ? [ax, ay, 0] : [ax, ay]),
    p: layer && typeof x !== 'function' && typeof y !== 'function' ? fixed([x, y, 0]) : position(length, x, y),
    s: typeof scale === 'function' ? sampledScale(length, scale) : fixed(layer ? [scale, scale, 100] : [scale, scale]),
    r: value(rotation),
    o: value(opacity),
  };
  if (!layer) Object.assign(t, { ty: 'tr', sk: fixed(0), sa: fixed(0), nm: 'Transform' });
  return t;
}

// ---- shapes -----------------------------------------------------------------------------

const ellipse = (cx, cy, w, h) => ({ ty: 'el', nm: 'Ellipse', d: 1, p: fixed([cx, cy]), s: fixed([w, h]) });
const rect = (cx, cy, w, h, r) => ({ ty: 'rc', nm: 'Rect', d: 1, p: fixed([cx, cy]), s: fixed([w, h]), r: fixed(r) });
// vertices: [[x, y, inX, inY, outX, outY], ...] (tangents relative to the vertex)
function path(vertices, closed = true) {
  return {
    ty: 'sh',
    nm: 'Path',
    d: 1,
    ks: fixed({
      c: closed,
      v: vertices.map(([x, y]) => [x, y]),
      i: vertices.map(([, , ix = 0, iy = 0]) => [ix, iy]),
      o: vertices.map(([, , , , ox = 0, oy = 0]) => [ox, oy]),
    }),
  };
}
const fill = (color, alpha = 1) => ({ ty: 'fl', nm: 'Fill', c: fixed(hex(color, alpha)), o: fixed(100), r: 1 });
const stroke = (color, width, alpha = 1) => ({
  ty: 'st', nm: 'Stroke', c: fixed(hex(color, alpha)), o: fixed(100), w: fixed(width), lc: 2, lj: 2, ml: 4,
});

// One shape with its paint: each group paints only its own shape.
function group(name, length, shapes, paint, place = {}) {
  return { ty: 'gr', nm: name, it: [...shapes, ...paint, transform(length, place)] };
}

function layer(index, name, length, shapes, place = {}) {
  return {
    ddd: 0, ind: index, ty: 4, nm: name, sr: 1, ao: 0, bm: 0,
    ks: transform(length, place, true),
    shapes, ip: 0, op: length + 1, st: 0,
  };
}

function animation(name, length, layers) {
  return { v: '5.5.2', fr: FPS, ip: 0, op: length, w: SIZE, h: SIZE, nm: name, ddd: 0, layers };
}

// ---- motion -----------------------------------------------------------------------------

const TAU = Math.PI * 2;
const wave = (length, periods, phase = 0) => (t) => Math.sin(TAU * (periods * t / length + phase));
const smooth = (a, b, t) => {
  const u = Math.min(1, Math.max(0, (t - a) / (b - a)));
  return u * u * (3 - 2 * u);
};
// 0 outside [a, d], rising over [a, b], 1 over [b, c], falling over [c, d].
const window4 = (a, b, c, d) => (t) => smooth(a, b, t) * (1 - smooth(c, d, t));

// The egg outline, centred on (0, 0): 116 wide, from y = -80 (top) to 70 (bottom).
const EGG = [
  [0, -80, -32, 0, 32, 0],
  [58, 5, 0, -48, 0, 36],
  [0, 70, 32, 0, -32, 0],
  [-58, 5, 0, 36, 0, -48],
];
const smallEgg = (s) => EGG.map(([x, y, ix, iy, ox, oy]) => [x * s, y * s, ix * s, iy * s, ox * s, oy * s]);

// ---- incubadora.json --------------------------------------------------------------------

function incubadora() {
  const L = 90;
  const glow = (base, amp) => (t) => base + amp * wave(L, 1)(t);
  const eggs = [
    { x: 104, color: '#FFF3E0', phase: 0 },
    { x: 150, color: '#FFE0B2', phase: 0.33 },
    { x: 196, color: '#FCE4EC', phase: 0.66 },
  ].map(({ x, color, phase }, n) => ({
      ty: 'gr',
      nm: `huevo ${n + 1}`,
      it: [
        group('brillo', L, [ellipse(-8, -14, 9, 15)], [fill('#FFFFFF', 0.7)]),
        group('cascara', L, [path(smallEgg(0.36))], [fill(color), stroke('#BCAAA4', 2)]),
        // Rocks gently on its base, each egg a third of a cycle after the previous one.
        transform(L, { x, y: 206, ay: 25, rotation: (t) => 7 * wave(L, 1, phase)(t) }),
      ],
  }));
  // Heat waves rising from the eggs, fading in and out so their jump back is unseen.
  const heat = [112, 150, 188].map((x, n) => {
    const phase = n / 3;
    const progress = (t) => ((t / L + phase) % 1);
    return group(`calor ${n + 1}`, L,
      [path([[0, 0, 0, 0, 4, -4], [0, -18, 4, 4, -4, -4], [0, -36, -4, 4, 0, 0]], false)],
      [stroke('#FFCC80', 3)],
      {
        x,
        y: (t) => 178 - 40 * progress(t),
        opacity: (t) => 90 * Math.sin(Math.PI * progress(t)) ** 2,
      });
  });
  const layers = [
    layer(1, 'cupula', L, [
      group('reflejo', L, [path([[-70, -40, 0, 0, 12, -30], [-30, -92, -20, 8, 0, 0]], false)], [stroke('#FFFFFF', 5, 0.45)],
        { x: 150, y: 175 }),
      group('vidrio', L, [ellipse(150, 160, 244, 206)], [fill('#B3E5FC', 0.12), stroke('#B0BEC5', 4)]),
    ]),
    layer(2, 'calor', L, heat),
    layer(3, 'huevos', L, eggs),
    layer(4, 'nido', L, [
      group('paja', L, [path([[-78, 0, 0, 0, 20, 8], [0, 10, -30, 0, 30, 0], [78, 0, -20, 8, 0, 0]], false)],
        [stroke('#A1887F', 3)], { x: 150, y: 222 }),
      group('nido', L, [ellipse(150, 226, 180, 46)], [fill('#8D6E63'), stroke('#6D4C41', 3)]),
    ]),
    layer(5, 'lampara', L, [
      group('bombilla', L, [ellipse(150, 74, 34, 34)], [fill('#FFEB3B'), stroke('#FBC02D', 2)]),
      group('pantalla', L, [path([[-34, 0], [-20, -22], [20, -22], [34, 0]])], [fill('#78909C')], { x: 150, y: 66 }),
      group('cable', L, [rect(150, 52, 6, 16, 2)], [fill('#546E7A')]),
      group('halo', L, [ellipse(150, 80, 110, 110)], [fill('#FFEB3B', 0.35)], { opacity: glow(55, 35) }),
    ]),
    layer(6, 'calidez', L, [
      group('calidez', L, [ellipse(150, 175, 210, 150)], [fill('#FF9800', 0.5)], { opacity: glow(45, 25) }),
    ]),
    layer(7, 'base', L, [
      group('boton', L, [ellipse(212, 282, 12, 12)], [fill('#F44336')], { opacity: glow(70, 30) }),
      group('base', L, [rect(150, 278, 236, 36, 12)], [fill('#607D8B'), stroke('#455A64', 3)]),
    ]),
  ];
  return animation('incubadora', L, layers);
}

// ---- abriendo_huevo.json ----------------------------------------------------------------

function abriendoHuevo() {
  const L = 120;
  // The crack across the egg, left to right.
  const crack = [[-58, -2], [-38, -14], [-20, 2], [-2, -14], [16, 2], [34, -14], [58, -2]];
  const bottomHalf = [
    ...crack.slice(0, -1).map(([x, y], n) => (n === 0 ? [x, y, 0, 44, 0, 0] : [x, y])),
    [58, -2, 0, 0, 0, 44],
    [0, 70, 34, 0, -34, 0],
  ];
  const topHalf = [
    [-58, -2, 0, 0, 0, -50],
    [0, -80, -32, 0, 32, 0],
    [58, -2, 0, -50, 0, 0],
    ...crack.slice(1, -1).reverse(),
  ];
  const rocking = (t) => 11 * Math.sin(TAU * t / 15) * window4(0, 8, 36, 48)(t);
  const open = window4(56, 72, 94, 112);
  const chickUp = window4(62, 80, 92, 108);
  const crackShown = window4(26, 30, 56, 62);
  const spots = (list) => list.map(([x, y, w, h], n) =>
    group(`mancha ${n + 1}`, L, [ellipse(x, y, w, h)], [fill('#D7CCC8')]));

  // The shell's outline runs along its outer curve only, so the closed egg shows no seam;
  // the jagged edges get their own line once the halves part.
  const topArc = [[-58, -2, 0, 0, 0, -50], [0, -80, -32, 0, 32, 0], [58, -2, 0, -50, 0, 0]];
  const bottomArc = [[58, -2, 0, 0, 0, 44], [0, 70, 34, 0, -34, 0], [-58, -2, 0, 44, 0, 0]];
  const half = (name, outline, arc, spotList, place) => ({
    ty: 'gr',
    nm: name,
    it: [
      group('borde', L, [path(crack, false)], [stroke('#BCAAA4', 2)], { opacity: (t) => 100 * open(t) }),
      group('contorno', L, [path(arc, false)], [stroke('#BCAAA4', 3)]),
      ...spots(spotList),
      group('cascara', L, [path(outline)], [fill('#FFF3E0')]),
      transform(L, place),
    ],
  });
  const egg = [
    group('grieta', L, [path(crack, false)], [stroke('#5D4037', 3)],
      { ax: 0, ay: -6, y: -6, opacity: (t) => 100 * crackShown(t), scale: (t) => 100 * smooth(26, 50, t) }),
    // Lifts and tips over to the right around its right edge, then settles back.
    half('mitad superior', topHalf, topArc, [[-24, -44, 14, 10], [18, -58, 10, 8], [30, -24, 12, 9]], {
      ax: 58, ay: -2, x: (t) => 58 + 30 * open(t), y: (t) => -2 - 30 * open(t), rotation: (t) => 40 * open(t),
    }),
    half('mitad inferior', bottomHalf, bottomArc, [[-30, 30, 12, 9], [22, 44, 14, 10]], {}),
    {
      ty: 'gr',
      nm: 'pollito',
      it: [
        group('ojo izquierdo', L, [ellipse(-10, -6, 7, 9)], [fill('#212121')]),
        group('ojo derecho', L, [ellipse(10, -6, 7, 9)], [fill('#212121')]),
        group('pico', L, [path([[-7, 4], [7, 4], [0, 13]])], [fill('#FF9800')]),
        group('mejillas', L, [ellipse(-19, 6, 9, 6), ellipse(19, 6, 9, 6)], [fill('#FFAB91', 0.8)]),
        group('cabeza', L, [ellipse(0, 0, 60, 58)], [fill('#FFEB3B'), stroke('#FBC02D', 2)]),
        group('copete', L, [path([[-4, -28, 0, 0, -4, -10], [2, -40, 0, 0, 0, 0], [6, -28, 2, -8, 0, 0]])],
          [fill('#FFEB3B'), stroke('#FBC02D', 2)]),
        transform(L, { y: (t) => 34 - 64 * chickUp(t), scale: (t) => 100 * Math.min(1, 1.6 * chickUp(t)) }),
      ],
    },
    // Fills the hairline between the halves while the egg is whole.
    group('huevo entero', L, [path(EGG)], [fill('#FFF3E0')], { opacity: (t) => 100 * (1 - window4(56, 58, 110, 112)(t)) }),
  ];
  const sparkle = (x, y, size, phase) =>
    group('destello', L, [rect(0, 0, size, size, 1)], [fill('#FFF59D')], {
      x, y, rotation: 45,
      scale: (t) => 100 * open(t) * (0.6 + 0.4 * Math.abs(Math.sin(TAU * (t / 24 + phase)))),
      opacity: (t) => 100 * open(t),
    });
  const layers = [
    layer(1, 'destellos', L, [
      sparkle(82, 70, 12, 0), sparkle(222, 58, 10, 0.25), sparkle(238, 128, 8, 0.5),
      sparkle(64, 140, 9, 0.75), sparkle(150, 36, 11, 0.4),
    ]),
    layer(2, 'huevo', L, egg, { x: 150, y: 226, ax: 0, ay: 70, rotation: rocking }),
    layer(3, 'sombra', L, [
      group('sombra', L, [ellipse(150, 232, 132, 18)], [fill('#000000', 0.5)], { scale: 100 }),
      // A soft glow: rings of faint light, brighter towards the middle.
      group('resplandor', L, [ellipse(150, 150, 140, 140), ellipse(150, 150, 190, 190), ellipse(150, 150, 240, 240)],
        [fill('#FFF59D', 0.09)], { opacity: (t) => 100 * open(t) }),
    ]),
  ];
  return animation('abriendo_huevo', L, layers);
}

mkdirSync(outDir, { recursive: true });
for (const [file, data] of [['incubadora.json', incubadora()], ['abriendo_huevo.json', abriendoHuevo()]]) {
  const text = JSON.stringify(data);
  writeFileSync(join(outDir, file), text + '\n');
  console.log(`${join(outDir, file)}: ${text.length} bytes`);
}
