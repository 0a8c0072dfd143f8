// The browser page in headless Chromium, against the headless runner.
//
//   node web_test.mjs SITE_DIR HEADLESS_PROGRAM
//
// Serves SITE_DIR on 127.0.0.1 (a free port), drives the page with
// playwright-core in the system's Chromium (no browser is downloaded), and
// compares what the page shows with the headless runner's dumps of the same
// game: the same clock, the same keys, the same settings file. Prints the
// page's figures and a last line "N passed, N failed"; exits 1 on a failure.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve } from './server.mjs';

const [siteArg, headlessArg] = process.argv.slice(2);
if (!siteArg || !headlessArg) {
  console.error('usage: node web_test.mjs SITE_DIR HEADLESS_PROGRAM');
  process.exit(2);
}
const site = path.resolve(siteArg);
const headless = path.resolve(headlessArg);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gorvanta-web-'));

const kMenuClock = '12:34:56.78';
// A clock whose two rounds of two computer players are short.
const kGameClock = '14:14:14.14';

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok    ${name}`);
  } else {
    failed++;
    console.log(`FAIL  ${name}${detail ? ': ' + detail : ''}`);
  }
}
const figure = (what, value) => console.log(`      ${what}: ${value}`);

// ---- the headless runner -------------------------------------------------

// Script lines for keys: names as the runner knows them, characters as they are.
const keyLines = (keys) => keys.map((k) => `key ${k}`);

// Runs the runner in a directory of its own (with the settings file given,
// if any) and returns that directory, where the dumps are.
function runHeadless(name, clock, lines, { config = null, extra = [] } = {}) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir, { recursive: true });
  if (config) fs.writeFileSync(path.join(dir, 'GORVANTA.CFG'), config);
  fs.writeFileSync(path.join(dir, 'script'), lines.join('\n') + '\n');
  let stdout = '';
  try {
    stdout = execFileSync(headless, ['--clock', clock, '--script', 'script', ...extra], { cwd: dir, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  } catch (e) {
    stdout = e.stdout ? e.stdout.toString() : '';
    if (e.status !== 3 && e.status !== 0) throw new Error(`${name}: the headless runner ended with ${e.status}`);
  }
  return { dir, stdout };
}

function readDump(dir, name) {
  return {
    vram: fs.readFileSync(path.join(dir, `${name}.scr`)),
    colours: fs.readFileSync(path.join(dir, `${name}.pal`)),
    state: JSON.parse(fs.readFileSync(path.join(dir, `${name}.json`), 'utf8')),
  };
}

// The page's picture against a dump: the page's video memory and colour
// table byte for byte, and every canvas pixel as the dump's pixel through
// its colour table (each 6-bit component widened as (c << 2) | (c >> 4)).
function comparePicture(shot, dump) {
  const widen = (c) => ((c & 63) << 2) | ((c & 63) >> 4);
  let vram = 0;
  for (let i = 0; i < 65536; i++) if (shot.vram[i] !== dump.vram[i]) vram++;
  let colours = 0;
  for (let i = 0; i < 768; i++) if (shot.colours[i] !== dump.colours[i]) colours++;
  let pixels = 0;
  for (let i = 0; i < 64000; i++) {
    const c = dump.vram[i] * 3;
    const p = i * 4;
    if (shot.pixels[p] !== widen(dump.colours[c]) || shot.pixels[p + 1] !== widen(dump.colours[c + 1]) ||
        shot.pixels[p + 2] !== widen(dump.colours[c + 2]) || shot.pixels[p + 3] !== 255) pixels++;
  }
  return { same: vram === 0 && colours === 0 && pixels === 0, detail: `${vram} bytes of video memory, ${colours} of the colour table, ${pixels} canvas pixels differ` };
}

// ---- the page ---------------------------------------------------------------

// Installed before the page's own script: keeps the picture of the first idle
// point (the canvas as shown, the game's memory) and offers the same for the
// next idle point on request.
function pageHooks() {
  const b64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(s);
  };
  const capture = () => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, 320, 200).data;
    const snap = window.gorvanta.snapshot();
    return { pixels: b64(new Uint8Array(pixels.buffer)), vram: b64(snap.vram), colours: b64(snap.colours), at: performance.now() };
  };
  window.__gvShots = {};
  window.__gvShotNext = () => new Promise((resolve) => {
    window.gorvanta.stats.idleHooks.push(function once() {
      const hooks = window.gorvanta.stats.idleHooks;
      hooks.splice(hooks.indexOf(once), 1);
      resolve(capture());
    });
  });
  const arm = () => {
    if (!window.gorvanta) return setTimeout(arm, 0);
    window.gorvanta.stats.idleHooks.push(function first() {
      const hooks = window.gorvanta.stats.idleHooks;
      hooks.splice(hooks.indexOf(first), 1);
      window.__gvShots.first = capture();
    });
  };
  document.addEventListener('DOMContentLoaded', arm);
}

const decodeShot = (s) => ({
  pixels: Buffer.from(s.pixels, 'base64'),
  vram: Buffer.from(s.vram, 'base64'),
  colours: Buffer.from(s.colours, 'base64'),
  at: s.at,
});

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gorvanta-chromium-'));
const served = {};
const { server, port } = await serve(site, served);
const base = `http://127.0.0.1:${port}/`;
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1024, height: 768 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const consoleErrors = [];
const page = context.pages()[0] || await context.newPage();
page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
page.on('pageerror', (e) => consoleErrors.push(e.message));
await page.addInitScript(pageHooks);

const stats = () => page.evaluate(() => {
  const s = window.gorvanta.stats;
  return { idle: s.idle, streak: s.streak, tick: s.tick, busyMs: s.busyMs, now: performance.now(), exitCode: s.exitCode,
    marks: s.marks, firstPresent: s.firstPresent, presents: s.presents, queued: window.gorvanta.keysQueued() };
});

// The game waits in a dialog: idle points in consecutive retraces, every key
// taken.
async function settle(timeout = 30000) {
  const from = (await stats()).idle;
  await page.waitForFunction((n) => {
    const s = window.gorvanta && window.gorvanta.stats;
    return s && s.idle >= n + 12 && s.streak >= 10 && window.gorvanta.keysQueued() === 0;
  }, from, { timeout, polling: 50 });
}

async function press(keys) {
  for (const k of keys) {
    await page.keyboard.press(k);
    await settle(180000);
  }
}

async function shotAtRest() {
  await settle();
  return decodeShot(await page.evaluate(() => window.__gvShotNext()));
}

async function load(query) {
  await page.goto(base + query);
  await page.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 30000 });
  await settle();
}

// Playwright's key names for the runner's.
const kPage = { Left: 'ArrowLeft', Right: 'ArrowRight', Up: 'ArrowUp', Down: 'ArrowDown', PgUp: 'PageUp', Esc: 'Escape' };
const pageKeys = (keys) => keys.map((k) => kPage[k] || k);

const kOptionKeys = ['O', 'P', 'Backspace', 'Backspace', 'Backspace', '2', '5', '5', 'Enter',
  'W', 'Backspace', 'Backspace', 'Backspace', '0', 'Enter'];
const kGameKeys = ['Left', 'Left', 'Left', ...Array(18).fill('Down'), 'S', 'Up', 'Up', 'Up', 'PgUp', 'Up', 'Up', 'Up', 'Enter'];

try {
  // Size of what a visitor downloads.
  const js = fs.readFileSync(path.join(site, 'gorvanta.js'));
  const wasm = fs.readFileSync(path.join(site, 'gorvanta.wasm'));
  const gz = zlib.gzipSync(js, { level: 9 }).length + zlib.gzipSync(wasm, { level: 9 }).length;
  figure('size', `gorvanta.js ${js.length} + gorvanta.wasm ${wasm.length} bytes, ${(gz / 1024).toFixed(1)} KB gzipped (target 120)`);
  check('the site folder holds its three files', ['index.html', 'gorvanta.js', 'gorvanta.wasm'].every((f) => fs.existsSync(path.join(site, f))));

  // 1. The first picture after the fade-in: the main menu's first idle point.
  const first = runHeadless('first', kMenuClock, ['dump first']);
  await page.goto(base + `?clock=${kMenuClock}`);
  await page.waitForFunction(() => window.__gvShots && window.__gvShots.first, null, { timeout: 30000 });
  const shot = decodeShot(await page.evaluate(() => window.__gvShots.first));
  const cmp = comparePicture(shot, readDump(first.dir, 'first'));
  check('the first picture after the fade-in is the headless runner\'s for the same clock', cmp.same, cmp.detail);
  const timing = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return { load: nav.loadEventStart, firstPresent: window.gorvanta.stats.firstPresent };
  });
  figure('first picture', `${(timing.firstPresent - timing.load).toFixed(0)} ms after the load event (target 1000); the menu waits ${(shot.at - timing.load).toFixed(0)} ms after it`);

  // 2. The page's pace while the main menu waits.
  await settle();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async (name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const a = await stats();
  const taskA = await metric('TaskDuration');
  await page.waitForTimeout(10000);
  const b = await stats();
  const taskB = await metric('TaskDuration');
  const seconds = (b.now - a.now) / 1000;
  const rate = (b.tick - a.tick) / seconds;
  figure('retrace rate', `${rate.toFixed(3)} Hz over ${seconds.toFixed(1)} s (70.086 ideal, ${(100 * (rate / 70.086 - 1)).toFixed(2)} %)`);
  const busy = (b.busyMs - a.busyMs) / (b.tick - a.tick);
  figure('busy time per retrace while the menu waits', `${(busy * 1000).toFixed(0)} µs, ${(100 * busy * 70.086 / 1000).toFixed(2)} % of a core (target 2 %); the renderer's main thread: ${(100 * (taskB - taskA) / seconds).toFixed(2)} %`);
  check('the menu waits without new pictures', b.presents === a.presents, `${b.presents - a.presents} pictures`);

  // 3. Options: keys open the dialog, change Speed and Wind, save.
  const opts = runHeadless('options', kMenuClock, [...keyLines(kOptionKeys), 'dump changed', 'key S', 'dump saved', 'key Enter', 'key Enter', 'dump menu']);
  await press(pageKeys(kOptionKeys));
  let c = comparePicture(await shotAtRest(), readDump(opts.dir, 'changed'));
  check('keys open Options and change values as in the headless runner', c.same, c.detail);
  await press(['S']);
  c = comparePicture(await shotAtRest(), readDump(opts.dir, 'saved'));
  check('saving says "Options saved."', c.same, c.detail);
  await press(['Enter', 'Enter']);
  const stored = await page.evaluate(() => new Promise((resolve) => {
    const r = indexedDB.open('gorvanta', 1);
    r.onsuccess = () => {
      const q = r.result.transaction('files', 'readonly').objectStore('files').get('GORVANTA.CFG');
      q.onsuccess = () => { resolve(q.result ? Array.from(q.result) : null); r.result.close(); };
      q.onerror = () => resolve(null);
    };
    r.onerror = () => resolve(null);
  }));
  const config = fs.readFileSync(path.join(opts.dir, 'GORVANTA.CFG'));
  check('the saved settings are the headless runner\'s GORVANTA.CFG byte for byte', stored !== null && Buffer.from(stored).equals(config),
    stored ? `${stored.length} bytes` : 'nothing stored');

  // 4. After a reload the saved values are there.
  await load(`?clock=${kMenuClock}`);
  await press(['O']);
  const reopened = await shotAtRest();
  const withFile = runHeadless('reopened', kMenuClock, ['key O', 'dump options'], { config });
  const withoutFile = runHeadless('defaults', kMenuClock, ['key O', 'dump options']);
  c = comparePicture(reopened, readDump(withFile.dir, 'options'));
  check('after a reload Options shows the saved values', c.same && !comparePicture(reopened, readDump(withoutFile.dir, 'options')).same, c.detail);
  await press(['Enter']);

  // The mouse, through the scaled canvas: a press on the menu's Options
  // button at screen pixel (160, 98), held for a while as a hand would.
  const clicked = runHeadless('clicked', kMenuClock, ['key O', 'key Enter', 'hold 160 98 120', 'dump clicked'], { config });
  const box = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  await page.mouse.move(box.x + 160.5 * box.w / 320, box.y + 98.5 * box.h / 200);
  await settle();
  await page.mouse.down();
  await page.waitForTimeout(120);
  await page.mouse.up();
  c = comparePicture(await shotAtRest(), readDump(clicked.dir, 'clicked'));
  check('a click on the scaled canvas presses the button under it', c.same, c.detail);
  await press(['Enter']);

  // 5. A game of two computer players, two rounds, with the saved settings.
  const game = runHeadless('game', kGameClock, [...keyLines(kGameKeys), 'dump round1', 'key Enter', 'dump round2'],
    { config, extra: ['--record', 'game.gvr'] });
  await load(`?clock=${kGameClock}`);
  const started = await stats();
  await press(pageKeys(kGameKeys));
  c = comparePicture(await shotAtRest(), readDump(game.dir, 'round1'));
  check('computer players play the first round as in the headless runner', c.same, c.detail);
  await press(['Enter']);
  c = comparePicture(await shotAtRest(), readDump(game.dir, 'round2'));
  check('and the second', c.same, c.detail);
  const played = await stats();
  const marks = played.marks.slice(started.marks.length);
  check('two rounds were played', marks.filter((m) => m.kind === 'round').length === 2, JSON.stringify(marks.map((m) => m.kind)));

  // A shot's flight: the time from one turn to the next, on the page's real
  // clock, against the same turn in the headless runner's time (which is the
  // window host's: its clock runs at real time).
  execFileSync(headless, ['--replay', 'game.gvr', '--dump-dir', 'turns', '--dump-at', 'turn'],
    { cwd: (fs.mkdirSync(path.join(game.dir, 'turns')), game.dir), stdio: 'ignore' });
  const turnDumps = fs.readdirSync(path.join(game.dir, 'turns')).filter((f) => /^r\d\dt\d{3}\.json$/.test(f)).sort();
  const reference = turnDumps.map((f) => JSON.parse(fs.readFileSync(path.join(game.dir, 'turns', f), 'utf8')).VirtualMs);
  const turns = marks.filter((m) => m.kind === 'turn');
  const referenceTurns = turnDumps.map((f, i) => [f, reference[i]]).filter(([f]) => !f.endsWith('t000.json')).map(([, v]) => v);
  if (turns.length >= 2 && referenceTurns.length >= 2) {
    const pageReal = turns[1].realMs - turns[0].realMs;
    const headlessMs = referenceTurns[1] - referenceTurns[0];
    figure('a shot\'s flight (first turn to second)', `${pageReal.toFixed(0)} ms on the page, ${headlessMs} ms in the headless runner and the window (${(100 * (pageReal / headlessMs - 1)).toFixed(1)} %, target 5 %)`);
    const total = marks[marks.length - 1];
    figure('the two rounds', `${((total.realMs - marks[0].realMs) / 1000).toFixed(2)} s on the page for ${((total.virtualMs - marks[0].virtualMs) / 1000).toFixed(2)} s of game time`);
    // Turn to turn inside a round; the step to a round's start also holds
    // the statistics screen, which waits for the test's key.
    const steps = (xs, kinds) => xs.slice(1).map((x, i) => [x - xs[i], kinds[i + 1]]).filter(([, k]) => k === 'turn').map(([d]) => d);
    const kinds = marks.map((m) => m.kind);
    const refKinds = turnDumps.map((f) => (f.endsWith('t000.json') ? 'round' : 'turn'));
    const pageSteps = steps(marks.map((m) => m.virtualMs), kinds);
    const refSteps = steps(reference, refKinds);
    check('the page\'s turns take the game time the headless runner\'s take',
      pageSteps.length > 0 && pageSteps.length === refSteps.length && pageSteps.every((d, i) => Math.abs(d - refSteps[i]) <= 1),
      `${JSON.stringify(pageSteps.map(Math.round))} vs ${JSON.stringify(refSteps)}`);
  } else {
    check('turns were marked', false, `${marks.length} on the page, ${reference.length} in the runner`);
  }

  // 6. Ctrl+Pause is Ctrl-Break: the farewell, then the page says the game has ended.
  const farewell = runHeadless('break', kMenuClock, ['break']).stdout;
  await page.keyboard.press('Control+Pause');
  await page.waitForFunction(() => window.gorvanta.stats.exitCode !== null, null, { timeout: 10000 });
  const end = await page.evaluate(() => ({
    text: document.getElementById('text').textContent,
    ended: getComputedStyle(document.getElementById('ended')).display !== 'none',
    again: document.getElementById('again').textContent,
    code: window.gorvanta.stats.exitCode,
  }));
  check('Ctrl+Pause ends the game with the farewell line', end.text === farewell && farewell.startsWith('Thanks'), JSON.stringify(end.text));
  check('the page then offers to start again', end.ended && end.again === 'Start again' && end.code === 0);
  await page.screenshot({ path: path.join(work, 'ended.png') });

  // 7. ?replay=URL plays the headless runner's recording back, checked.
  const replayed = execFileSync(headless, ['--replay', 'game.gvr', '--dump-dir', 'turns'], { cwd: game.dir }).toString();
  served['game.gvr'] = fs.readFileSync(path.join(game.dir, 'game.gvr'));
  await page.goto(base + '?replay=/extra/game.gvr');
  await page.waitForFunction(() => window.gorvanta && window.gorvanta.stats.exitCode !== null, null, { timeout: 180000, polling: 250 });
  const replayText = await page.evaluate(() => document.getElementById('text').textContent);
  check('?replay= plays a recording back as the headless runner does', replayText.trim().endsWith(replayed.trim()) && replayed.startsWith('replay OK'),
    `${JSON.stringify(replayText.slice(-160))} vs ${JSON.stringify(replayed)}`);

  check('no error in the page\'s console', consoleErrors.length === 0, consoleErrors.slice(0, 5).join(' | '));
} catch (e) {
  check('the page test ran to its end', false, e.stack || String(e));
}

await context.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
if (failed === 0) fs.rmSync(work, { recursive: true, force: true });
else console.log(`      the runner's dumps are in ${work}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
