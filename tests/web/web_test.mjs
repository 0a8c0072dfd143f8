// The browser page in headless Chromium, against the headless runner.
//
//   node web_test.mjs SITE_DIR HEADLESS_PROGRAM [RELAY_PROGRAM]
//
// RELAY_PROGRAM (by default gorvanta-relay in the headless runner's build,
// src/relay/) carries the page's network games (network.mjs).
// Serves SITE_DIR on 127.0.0.1 (a free port), drives the page with
// playwright-core in the system's Chromium (no browser is downloaded), and
// compares what the page shows with the headless runner's dumps of the same
// game: the same clock, the same keys, the same settings file. Prints the
// page's figures and a last line "N passed, N failed"; exits 1 on a failure.
import { chromium } from 'playwright-core';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { networkTests } from './network.mjs';
import { serve } from './server.mjs';

const [siteArg, headlessArg, relayArg] = process.argv.slice(2);
if (!siteArg || !headlessArg) {
  console.error('usage: node web_test.mjs SITE_DIR HEADLESS_PROGRAM');
  process.exit(2);
}
const site = path.resolve(siteArg);
const headless = path.resolve(headlessArg);
const relay = path.resolve(relayArg || path.join(path.dirname(headless), 'src', 'relay', 'gorvanta-relay'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gorvanta-web-'));

const kMenuClock = '12:34:56.78';
// What a visitor downloads (gorvanta.js and gorvanta.wasm), gzipped, at most.
const kSizeTargetKB = 100;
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

// A long recording, made while the other tests run: the pointer moved to a
// new place at every pass of the main menu, about 5 MB of answers.
function bigRecording() {
  const dir = path.join(work, 'big');
  fs.mkdirSync(dir, { recursive: true });
  const lines = [];
  for (let i = 0, x = 160, y = 100; i < 900000; i++) {
    x = (x * 7 + 13 + i) % 320;
    y = (y * 5 + 11 + i) % 200;
    lines.push(`mouse ${x} ${y}`);
  }
  fs.writeFileSync(path.join(dir, 'script'), lines.join('\n') + '\nbreak\n');
  return new Promise((resolve) => {
    execFile(headless, ['--clock', kMenuClock, '--script', 'script', '--record', 'big.gvr'], { cwd: dir, maxBuffer: 1 << 20 },
      () => resolve(fs.existsSync(path.join(dir, 'big.gvr')) ? fs.readFileSync(path.join(dir, 'big.gvr')) : null));
  });
}
const bigMade = bigRecording();

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gorvanta-chromium-'));
const served = {};
const { server, port } = await serve(site, served);
const base = `http://127.0.0.1:${port}/`;
const kChromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1024, height: 768 },
  acceptDownloads: true,
  args: kChromiumArgs,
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
  figure('size', `gorvanta.js ${js.length} + gorvanta.wasm ${wasm.length} bytes, ${(gz / 1024).toFixed(1)} KB gzipped (target ${kSizeTargetKB})`);
  check(`gorvanta.js and gorvanta.wasm are at most ${kSizeTargetKB} KB gzipped`, gz <= kSizeTargetKB * 1024, `${(gz / 1024).toFixed(1)} KB`);
  const kSiteFiles = ['index.html', 'gorvanta.js', 'gorvanta.wasm', 'gorvanta_page.js', 'gorvanta.css', 'gorvanta.webmanifest', 'sw.js',
    'icon-32.png', 'icon-192.png', 'icon-512.png'];
  check('the site folder holds its files', kSiteFiles.every((f) => fs.existsSync(path.join(site, f))),
    kSiteFiles.filter((f) => !fs.existsSync(path.join(site, f))).join(', '));
  // Every script and style comes from a file of the site: nothing inline.
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  check('index.html has no inline script, style or event handler',
    !/<script(?![^>]*\bsrc=)[^>]*>/i.test(html) && !/<style/i.test(html) && !/\sstyle=/i.test(html) && !/\son[a-z]+=/i.test(html));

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


  // 8. Clicks of any length count once; a double click is two clicks and
  // never full screen.
  const kFewer = [106, 68];
  const kMore = [194, 68];
  const clicks = runHeadless('clicks', kMenuClock, ['click 106 68', 'dump one', 'click 106 68', 'dump two', 'click 106 68', 'dump three',
    'click 194 68', 'click 194 68', 'dump double']);
  await load(`?clock=${kMenuClock}`);
  const at = async ([x, y]) => {
    const r = await page.evaluate(() => {
      const b = document.getElementById('screen').getBoundingClientRect();
      return { x: b.left, y: b.top, w: b.width, h: b.height };
    });
    return [r.x + (x + 0.5) * r.w / 320, r.y + (y + 0.5) * r.h / 200];
  };
  for (const [ms, dump] of [[0, 'one'], [5, 'two'], [20, 'three']]) {
    const [x, y] = await at(kFewer);
    await page.mouse.move(x, y);
    await page.mouse.down();
    if (ms) await page.waitForTimeout(ms);
    await page.mouse.up();
    c = comparePicture(await shotAtRest(), readDump(clicks.dir, dump));
    check(`a click of ${ms} ms on Players ◄ counts once`, c.same, c.detail);
  }
  {
    const [x, y] = await at(kMore);
    await page.mouse.dblclick(x, y);
    c = comparePicture(await shotAtRest(), readDump(clicks.dir, 'double'));
    const full = await page.evaluate(() => document.fullscreenElement !== null);
    check('a double click on Players ► counts twice and is not full screen', c.same && !full, `${c.detail}; full screen: ${full}`);
  }

  // 9. Pause stops the game's clock; F1 shows the page's keys.
  {
    await page.keyboard.press('Pause');
    const a = await stats();
    await page.waitForTimeout(500);
    const b = await stats();
    const note = await page.evaluate(() => !document.getElementById('paused').hidden);
    await page.keyboard.press('Pause');
    await page.waitForTimeout(300);
    const d = await stats();
    check('Pause stops the game\'s clock and says so; Pause again goes on', b.tick === a.tick && note && d.tick > b.tick,
      `ticks ${a.tick} ${b.tick} ${d.tick}, note ${note}`);
    await page.keyboard.press('F1');
    const help = await page.evaluate(() => !document.getElementById('help').hidden);
    await page.keyboard.press('F1');
    const closed = await page.evaluate(() => document.getElementById('help').hidden);
    check('F1 opens and closes the page\'s key help', help && closed);
  }

  // 10. A screenshot is the game's 320 x 200 frame as a PNG.
  {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#b-shot')]);
    const png = fs.readFileSync(await download.path());
    const ok = png.subarray(1, 4).toString() === 'PNG' && png.readUInt32BE(16) === 320 && png.readUInt32BE(20) === 200;
    check('the picture button saves the 320 x 200 frame as a PNG', ok && /^gorvanta-\d{8}-\d{6}\.png$/.test(download.suggestedFilename()),
      download.suggestedFilename());
  }

  // 11. The games played here are recorded in the browser and replay.
  {
    const kept = await page.evaluate(() => new Promise((resolve) => {
      const r = indexedDB.open('gorvanta-recordings', 1);
      r.onsuccess = () => {
        const q = r.result.transaction('games', 'readonly').objectStore('games').getAll();
        q.onsuccess = () => { resolve(q.result.map((g) => ({ name: g.name, size: g.bytes.length }))); r.result.close(); };
        q.onerror = () => resolve([]);
      };
      r.onerror = () => resolve([]);
    }));
    check('every game played on the page is recorded, the newest 20 kept', kept.length >= 3 && kept.length <= 20 &&
      kept.every((g) => /^gorvanta-\d{8}-\d{6}\.gvr$/.test(g.name) && g.size > 0), JSON.stringify(kept.slice(0, 4)));
    await page.click('#b-records');
    await page.waitForSelector('#recording-list li button');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#recording-list li button')]);
    const file = path.join(work, 'downloaded.gvr');
    fs.copyFileSync(await download.path(), file);
    let verdict = '';
    try {
      verdict = execFileSync(headless, ['--replay', file], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
    } catch (e) {
      verdict = `${e.status}: ${e.stdout}${e.stderr}`;
    }
    check('a recording downloaded from the page replays in the headless runner', verdict.startsWith('replay OK'), verdict.slice(0, 200));
  }

  // 12. ?replay= of a recording of several megabytes plays; a URL that never
  // answers and an endless body end with a message; the URL is shown as typed.
  {
    served['never.gvr'] = () => {};
    served['endless.gvr'] = (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const piece = Buffer.alloc(1 << 20, 0x47);
      const more = () => { if (!res.destroyed && res.write(piece)) setImmediate(more); else if (!res.destroyed) res.once('drain', more); };
      more();
    };
    const failure = async (query, timeout) => {
      const started = Date.now();
      await page.goto(base + query);
      await page.waitForFunction(() => window.gorvanta && window.gorvanta.stats.exitCode !== null, null, { timeout, polling: 250 });
      return {
        text: await page.evaluate(() => document.getElementById('text').textContent),
        code: await page.evaluate(() => window.gorvanta.stats.exitCode),
        seconds: (Date.now() - started) / 1000,
      };
    };
    let f = await failure('?replay=/extra/never.gvr', 40000);
    check('a ?replay= URL that never answers ends with a message', f.code === 2 && /never\.gvr.*nothing came for \d+ seconds/.test(f.text),
      JSON.stringify(f.text));
    figure('a URL that never answers', `given up after ${f.seconds.toFixed(1)} s`);
    const heapBefore = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
    f = await failure('?replay=/extra/endless.gvr', 60000);
    check('an endless ?replay= body ends with a message at the size limit', f.code === 2 && /endless\.gvr.*more than a recording can be/.test(f.text),
      JSON.stringify(f.text));
    figure('an endless body', `given up after ${f.seconds.toFixed(1)} s (JS heap before ${(heapBefore / 1048576).toFixed(0)} MB)`);
    const name = 'ärger€ü.gvr';
    const long = 'x'.repeat(2100);
    f = await failure(`?replay=/extra/${encodeURIComponent(name)}?${long}`, 20000);
    check('a ?replay= URL is shown as typed, however long', f.code === 2 && f.text.includes(`/extra/${name}?${long}`) && /404/.test(f.text),
      JSON.stringify(f.text.slice(0, 120)));
    f = await failure('?clock=25:99', 20000);
    check('a ?clock= that is no time of day is refused with a message', f.code === 2 && /\?clock=25:99 is not a time of day/.test(f.text),
      JSON.stringify(f.text));
    await page.click('#again');
    await page.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 30000 });
    check('"Start again" after a bad parameter starts the plain page', new URL(page.url()).search === '', page.url());
    const big = await bigMade;
    figure('the long recording', big ? `${(big.length / 1048576).toFixed(1)} MB` : 'not made');
    if (big) {
      served['big.gvr'] = big;
      await page.goto(base + '?replay=/extra/big.gvr');
      await page.waitForFunction(() => window.gorvanta && (window.gorvanta.stats.presents > 0 || window.gorvanta.stats.exitCode !== null),
        null, { timeout: 60000, polling: 250 });
      const a = await stats();
      await page.waitForTimeout(1000);
      const b = await stats();
      const text = await page.evaluate(() => document.getElementById('text').textContent + document.getElementById('failure').textContent);
      check('a recording of 5 MB or more loads and plays', big.length >= 5 << 20 && a.exitCode === null && b.tick > a.tick && a.presents > 0 && !text,
        `${big.length} bytes, exit ${a.exitCode}, ticks ${a.tick} → ${b.tick}, ${a.presents} pictures ${JSON.stringify(text.slice(0, 200))}`);
    } else {
      check('a recording of 5 MB or more loads and plays', false, 'the headless runner made no recording');
    }
  }

  // ---- the page elsewhere: phones, frames, strict servers, slow links, offline

  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: kChromiumArgs });
  // A fresh browser profile on a server of its own (its own origin, so its
  // own offline copy); errors of its console kept.
  const fresh = async (serverOptions = {}, contextOptions = {}) => {
    const srv = await serve(site, served, serverOptions);
    const ctx = await browser.newContext({ viewport: { width: 1024, height: 768 }, ...contextOptions });
    const p = await ctx.newPage();
    const errors = [];
    p.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    p.on('pageerror', (e) => errors.push(e.message));
    await p.addInitScript(pageHooks);
    return { srv, ctx, p, errors, url: `http://127.0.0.1:${srv.port}/` };
  };
  const settleOn = async (p, timeout = 30000) => {
    const from = await p.evaluate(() => (window.gorvanta ? window.gorvanta.stats.idle : 0));
    await p.waitForFunction((n) => {
      const s = window.gorvanta && window.gorvanta.stats;
      return s && s.idle >= n + 12 && s.streak >= 10 && window.gorvanta.keysQueued() === 0;
    }, from, { timeout, polling: 50 });
  };
  const shotOn = async (p) => {
    await settleOn(p);
    return decodeShot(await p.evaluate(() => window.__gvShotNext()));
  };

  // 13. A phone, upright and on its side: touch alone sets up a game and fires.
  const kTouchScript = ['hold 194 68 1500', 'wait 1600', 'dump held', ...Array(8).fill('click 106 68'), 'click 160 128', 'click 53 88', 'key Esc', 'click 61 132', 'click 61 132',
    'key Up', 'key Up', 'key Enter', 'dump fired'];
  const touchGame = runHeadless('touch', kGameClock, kTouchScript);
  for (const [label, width, height] of [['upright', 390, 844], ['on its side', 844, 390]]) {
    const t = await fresh({}, { viewport: { width, height }, hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
    try {
      await t.p.goto(t.url + `?clock=${kGameClock}`);
      await t.p.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 30000 });
      await settleOn(t.p);
      const geo = await t.p.evaluate(() => {
        const r = (el) => { const b = el.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; };
        const keys = Array.from(document.querySelectorAll('#keys button')).map(r);
        return { screen: r(document.getElementById('screen')), panel: r(document.getElementById('panel')), keys };
      });
      const apart = (a, b) => a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      const big = width < height ? geo.screen.w >= width - 1 : geo.screen.h >= height - 1;
      check(`phone ${label}: the picture fills the screen's ${width < height ? 'width' : 'height'}, the touch keys beside it, a finger wide`,
        big && geo.keys.length >= 20 && geo.keys.every((k) => apart(k, geo.screen) && k.w >= 40 && k.h >= 40),
        JSON.stringify({ screen: geo.screen, key: geo.keys[0] }));
      const touchAt = ([x, y]) => [geo.screen.x + (x + 0.5) * geo.screen.w / 320, geo.screen.y + (y + 0.5) * geo.screen.h / 200];
      // A finger held on Players ► holds the button: it repeats.
      const cdp = await t.ctx.newCDPSession(t.p);
      const [hx, hy] = touchAt(kMore);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: hx, y: hy }] });
      await t.p.waitForTimeout(1500);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      c = comparePicture(await shotOn(t.p), readDump(touchGame.dir, 'held'));
      check(`phone ${label}: a finger held on Players ► repeats as the mouse held does`, c.same, c.detail);
      const tap = async (xy) => {
        const [x, y] = touchAt(xy);
        await t.p.touchscreen.tap(x, y);
        await settleOn(t.p, 60000);
      };
      const tapKey = async (label) => {
        const b = await t.p.locator(`#keys button[data-key="${label}"]`).boundingBox();
        await t.p.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
        await settleOn(t.p, 60000);
      };
      for (let i = 0; i < 8; i++) await tap(kFewer);
      await tap([160, 128]);
      // The name field brings up the phone's own keyboard; Esc leaves it.
      await tap([53, 88]);
      const typing = await t.p.evaluate(() => document.activeElement && document.activeElement.id === 'typing');
      await tapKey('Esc');
      const done = await t.p.evaluate(() => !document.activeElement || document.activeElement.id !== 'typing');
      check(`phone ${label}: the phone's keyboard comes up while the name field waits, and goes with it`, typing && done);
      await tap([61, 132]);
      await tap([61, 132]);
      await tapKey('↑');
      await tapKey('↑');
      await tapKey('Enter');
      c = comparePicture(await shotOn(t.p), readDump(touchGame.dir, 'fired'));
      check(`phone ${label}: taps and touch keys alone set up a game and fire a shot, as in the headless runner`, c.same, c.detail);
      check(`phone ${label}: no error in the console`, t.errors.length === 0, t.errors.slice(0, 3).join(' | '));
    } finally {
      await t.ctx.close();
      await t.srv.stop();
    }
  }

  // 14. In a frame of another site's page: a click gives the game the
  // keyboard, and its keys never scroll the page around it.
  {
    const t = await fresh();
    const outer = await serve(site, {
      'outer.html': Buffer.from(`<!DOCTYPE html><html><body><iframe id="game" src="${t.url}?clock=${kMenuClock}" width="640" height="480" style="border:0"></iframe>` +
        '<div style="height:4000px">The page around the game.</div></body></html>'),
    });
    try {
      const framed = runHeadless('framed', kMenuClock, ['click 160 20', 'key O', 'dump options']);
      await t.p.goto(`http://127.0.0.1:${outer.port}/extra/outer.html`);
      const frame = await (await t.p.waitForSelector('#game')).contentFrame();
      await frame.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 30000 });
      await settleOn(frame);
      const box = await (await t.p.$('#game')).boundingBox();
      const inner = await frame.evaluate(() => {
        const b = document.getElementById('screen').getBoundingClientRect();
        return { x: b.left, y: b.top, w: b.width, h: b.height };
      });
      await t.p.mouse.click(box.x + inner.x + 160.5 * inner.w / 320, box.y + inner.y + 20.5 * inner.h / 200);
      await settleOn(frame);
      await t.p.keyboard.press('O');
      c = comparePicture(await shotOn(frame), readDump(framed.dir, 'options'));
      for (const k of ['Space', 'ArrowDown', 'PageDown', 'End']) await t.p.keyboard.press(k);
      await t.p.waitForTimeout(300);
      const scrolled = await t.p.evaluate(() => window.scrollY);
      check('in a frame of another site, a click then keys reach the game', c.same, c.detail);
      check('and its keys do not scroll the page around it', scrolled === 0, `scrolled to ${scrolled}`);
    } finally {
      await t.ctx.close();
      await t.srv.stop();
      await outer.stop();
    }
  }

  // 15. A strict Content-Security-Policy: nothing inline, no eval. Browsers
  // count compiling WebAssembly as eval unless the policy names
  // 'wasm-unsafe-eval'; without it the page says so instead of staying black.
  for (const [policy, runs] of [["default-src 'self'; script-src 'self' 'wasm-unsafe-eval'", true], ["default-src 'self'", false]]) {
    const t = await fresh({ headers: { 'Content-Security-Policy': policy } });
    try {
      await t.p.goto(t.url + `?clock=${kMenuClock}`);
      await t.p.waitForFunction(() => (window.gorvanta && window.gorvanta.stats.idle > 0) ||
        getComputedStyle(document.getElementById('failure')).display !== 'none', null, { timeout: 30000 });
      const failure = await t.p.evaluate(() => document.getElementById('failure').textContent);
      if (runs) {
        let same = { same: false, detail: failure };
        if (!failure) {
          await t.p.keyboard.press('O');
          same = comparePicture(await shotOn(t.p), readDump(withoutFile.dir, 'options'));
        }
        check(`served with "${policy}" the game runs`, same.same, same.detail);
        check('and the console shows no error', t.errors.length === 0, t.errors.slice(0, 3).join(' | '));
      } else {
        const others = t.errors.filter((e) => !/WebAssembly|unsafe-eval/.test(e));
        check(`served with "${policy}" the page says the policy needs 'wasm-unsafe-eval', and nothing else is refused`,
          /forbids WebAssembly: it needs 'wasm-unsafe-eval'/.test(failure) && others.length === 0, `${failure} | ${others.slice(0, 3).join(' | ')}`);
      }
    } finally {
      await t.ctx.close();
      await t.srv.stop();
    }
  }

  // 16. The game's code missing or damaged: a message that says so.
  for (const [label, body, words] of [['missing', null, /gorvanta\.wasm cannot be loaded: the server answers 404/],
    ['damaged', Buffer.from('\0asm\x01\0\0\0 this is no program'), /gorvanta\.wasm is damaged and cannot start/]]) {
    const t = await fresh({ files: { 'gorvanta.wasm': body } });
    try {
      await t.p.goto(t.url);
      await t.p.waitForFunction(() => getComputedStyle(document.getElementById('failure')).display !== 'none', null, { timeout: 20000 });
      const text = await t.p.evaluate(() => document.getElementById('failure').textContent);
      const visible = await t.p.locator('#failure').isVisible();
      check(`a ${label} gorvanta.wasm shows what failed and what to try`, visible && words.test(text) && /reload/.test(text), text);
    } catch (e) {
      check(`a ${label} gorvanta.wasm shows what failed and what to try`, false, String(e).slice(0, 200));
    } finally {
      await t.ctx.close();
      await t.srv.stop();
    }
  }

  // 17. A slow link: the progress bar moves with the bytes that came.
  {
    const t = await fresh({ slow: { bytes: 16384, ms: 60 } });
    try {
      await t.p.goto(t.url + `?clock=${kMenuClock}`, { waitUntil: 'commit' });
      const seen = [];
      for (let i = 0; i < 400; i++) {
        const v = await t.p.evaluate(() => {
          const bar = document.getElementById('progress');
          return { value: bar ? bar.value : 0, text: document.getElementById('loaded') ? document.getElementById('loaded').textContent : '',
            running: !!(window.gorvanta && window.gorvanta.stats.presents > 0), shown: !document.getElementById('loading').hidden };
        }).catch(() => null);
        if (v && v.shown && v.value > 0 && (seen.length === 0 || seen[seen.length - 1].value !== v.value)) seen.push(v);
        if (v && v.running) break;
        await t.p.waitForTimeout(50);
      }
      const rising = seen.every((v, i) => i === 0 || v.value > seen[i - 1].value);
      check('on a slow link the progress bar moves with the bytes loaded', seen.length >= 4 && rising && / of \d+ KB$/.test(seen[seen.length - 1].text),
        JSON.stringify(seen.slice(-3)));
      figure('progress steps seen on a slow link', seen.length);
    } finally {
      await t.ctx.close();
      await t.srv.stop();
    }
  }

  // 18. Installable, and offline after one visit.
  {
    const t = await fresh();
    let stopped = false;
    try {
      await t.p.goto(t.url + `?clock=${kMenuClock}`);
      await t.p.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 30000 });
      const manifest = await t.p.evaluate(() => fetch(document.querySelector('link[rel=manifest]').href).then((r) => r.json()));
      const icon = await t.p.evaluate(() => fetch(document.querySelector('link[rel=icon]').href).then((r) => r.arrayBuffer()).then((b) => b.byteLength));
      check('a web app manifest with the icons, and the favicon is the game\'s icon',
        manifest.icons.some((i) => i.sizes === '192x192') && manifest.icons.some((i) => i.sizes === '512x512') && icon > 60);
      await t.p.waitForFunction(() => navigator.serviceWorker.controller !== null &&
        caches.open('gorvanta').then((c) => c.match('gorvanta.wasm')).then((r) => !!r), null, { timeout: 30000 });
      await t.srv.stop();
      stopped = true;
      await t.p.reload();
      await t.p.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 30000 });
      await settleOn(t.p);
      await t.p.keyboard.press('O');
      c = comparePicture(await shotOn(t.p), readDump(withoutFile.dir, 'options'));
      check('after one visit the page loads and plays with the server stopped', c.same, c.detail);
    } catch (e) {
      check('after one visit the page loads and plays with the server stopped', false, String(e).slice(0, 300));
    } finally {
      await t.ctx.close();
      if (!stopped) await t.srv.stop();
    }
  }
  // 19. Network play through a relay: the page watches, the page hosts.
  await networkTests({ browser, site, headless, relay, work, check, figure, comparePicture, readDump, decodeShot, pageHooks, serve });
  await browser.close();

  const kExpected = /Failed to load resource: the server responded with a status of 404/;
  check('no error in the page\'s console', consoleErrors.filter((e) => !kExpected.test(e)).length === 0, consoleErrors.slice(0, 5).join(' | '));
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
