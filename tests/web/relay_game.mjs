// One game through a relay on 127.0.0.1, as three players on one machine
// would play it: the relay, a host window and a guest window (slot 2) on an
// X display of this run's own (Xvfb), and the page in headless Chromium
// joining as slot 3, both guests by the invite code the host's window
// shows. The host sets up three human players and one round; each player
// fires once in its turn, the next ends the round from the Specials menu,
// and the host leaves from the main menu.
//
// Checks: every program ends with exit code 0; the host's recording replays
// bit-exact (gorvanta-headless --replay) and ends where the same keys end
// the game on one machine; the guest window's recording is byte for byte
// the host's; the page's last picture is the replay's end. Screenshots of
// the three during play go to WORK/shots.
//
//   node relay_game.mjs BUILD_DIR SITE_DIR WORK_DIR
//
// Exit 0 when every check holds, 1 when one fails, 77 when Chromium, Xvfb,
// xdotool, xwd or the page's site is missing (nothing is run then).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve } from './server.mjs';

const [build, site, work] = process.argv.slice(2).map((p) => p && path.resolve(p));
const kChromium = '/usr/bin/chromium';
const kClock = '11:22:33.44';
// Everything ends within this, whatever happens.
const kLongest = 150000;
const programs = {
  game: path.join(build || '', 'gorvanta'),
  headless: path.join(build || '', 'gorvanta-headless'),
  relay: path.join(build || '', 'src/relay/gorvanta-relay'),
};

const onPath = (name) => (process.env.PATH || '').split(':').some((d) => fs.existsSync(path.join(d, name)));
function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}
if (!build || !site || !work) {
  console.error('usage: node relay_game.mjs BUILD_DIR SITE_DIR WORK_DIR');
  process.exit(2);
}
if (!fs.existsSync(kChromium)) skip(`no Chromium at ${kChromium}`);
if (!fs.existsSync(path.join(site, 'gorvanta.wasm'))) skip(`no page site at ${site} (scripts/web.sh --build makes it)`);
for (const tool of ['Xvfb', 'xdotool', 'xwd']) if (!onPath(tool)) skip(`${tool} is not installed`);
for (const p of Object.values(programs)) if (!fs.existsSync(p)) skip(`${p} is not built`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in tests/web)');
}

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'shots'), { recursive: true });
const dir = (name) => {
  const d = path.join(work, name);
  fs.mkdirSync(d, { recursive: true });
  return d;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const started = Date.now();
const elapsed = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
const log = (text) => console.log(`[${elapsed()}] ${text}`);

// Every process started here, to end at the close.
const children = [];
function start(program, args, cwd, env = {}, extraFds = 0) {
  const stdio = ['ignore', 'pipe', 'pipe', ...Array(extraFds).fill('pipe')];
  const child = spawn(program, args, { cwd, env: { ...process.env, ...env }, stdio });
  const p = { child, out: '', err: '', code: null };
  children.push(p);
  child.stdout.on('data', (d) => { p.out += d; });
  child.stderr.on('data', (d) => { p.err += d; });
  p.ended = new Promise((resolve) => child.on('exit', (code, signal) => {
    p.code = code === null ? signal : code;
    fs.writeFileSync(path.join(cwd, `${path.basename(program)}.log`), p.out + p.err);
    resolve(p.code);
  }));
  p.endedWithin = (ms) => Promise.race([p.ended, sleep(ms).then(() => 'still running')]);
  return p;
}
async function until(what, test, ms = 30000, step = 100) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms / 1000} s`);
    await sleep(step);
  }
}

const results = [];
function check(name, ok, detail = '') {
  results.push(ok);
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${ok || !detail ? '' : `\n     ${detail}`}`);
}

// An X window's picture (xwd, 24-bit TrueColor ZPixmap) as a PNG.
function png(width, height, rgb) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head[8] = 8;
  head[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head), chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0))]);
}
function windowShot(display, id, name) {
  const x = execFileSync('xwd', ['-silent', '-id', String(id)], { env: { ...process.env, DISPLAY: display }, maxBuffer: 1 << 26 });
  const u32 = (i) => x.readUInt32BE(i * 4);
  const [headerSize, , , depth, width, height, , byteOrder, , , , bitsPerPixel, bytesPerLine] =
    [u32(0), u32(1), u32(2), u32(3), u32(4), u32(5), u32(6), u32(7), u32(8), u32(9), u32(10), u32(11), u32(12)];
  const ncolors = u32(19);
  if (bitsPerPixel !== 32 || depth !== 24) throw new Error(`xwd: ${depth}-bit depth, ${bitsPerPixel} bits a pixel`);
  const data = headerSize + ncolors * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let i = 0; i < width; i++) {
      const at = data + y * bytesPerLine + i * 4;
      const v = byteOrder ? x.readUInt32BE(at) : x.readUInt32LE(at);
      rgb[(y * width + i) * 3] = (v >> 16) & 255;
      rgb[(y * width + i) * 3 + 1] = (v >> 8) & 255;
      rgb[(y * width + i) * 3 + 2] = v & 255;
    }
  }
  fs.writeFileSync(path.join(work, 'shots', `${name}.png`), png(width, height, rgb));
}

// The setup from the main menu: three players (five at first), one round
// (twenty at first), player setup as it is: all three human.
const kSetup = ['Left', 'Left', ...Array(19).fill('Down'), 'S', 'Enter'];
// Keys of each turn, in order; then the statistics and leaving.
const kTurns = [['Enter'], ['Enter'], ['Enter'], ['S', 'E', 'Y']];
const kAfter = ['Enter', 'X', 'Y'];

let xvfb = null, browser = null, srv = null;
const timer = setTimeout(() => {
  console.error(`FAIL: not done within ${kLongest / 1000} s`);
  close().then(() => process.exit(1));
}, kLongest);

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.once(signal, () => {
    console.error(`FAIL: stopped by ${signal}`);
    close().then(() => process.exit(1));
  });
}

async function close() {
  if (browser) await browser.close().catch(() => {});
  browser = null;
  if (srv) await srv.stop();
  srv = null;
  for (const p of children.reverse()) {
    if (p.code === null) p.child.kill('SIGTERM');
    if ((await p.endedWithin(5000)) === 'still running') {
      p.child.kill('SIGKILL');
      await p.ended;
    }
  }
}

try {
  // 1. The same keys on one machine: whose turn each is, and the game's end.
  const plan = dir('plan');
  fs.writeFileSync(path.join(plan, 'script'), [...kSetup, ...kTurns.flat(), ...kAfter].map((k) => `key ${k}`).join('\n') + '\n');
  const local = start(programs.headless, ['--clock', kClock, '--script', 'script', '--record', 'plan.gvr'], plan);
  if ((await local.ended) !== 0) throw new Error(`the game on one machine: ${local.err}`);
  const planDumps = dir('plan/dumps');
  const planReplay = start(programs.headless, ['--replay', 'plan.gvr', '--dump-at', 'turn', '--dump-dir', planDumps], plan);
  if ((await planReplay.ended) !== 0) throw new Error(`the game on one machine: ${planReplay.out}${planReplay.err}`);
  const order = JSON.parse(fs.readFileSync(path.join(planDumps, 'r01t001.json'), 'utf8')).TurnOrder;
  const slots = kTurns.map((_, i) => order[i % 3] + 1);
  log(`turns on one machine: slots ${slots.join(' ')}`);

  // 2. The display, the relay and the page's server.
  xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '2600x1000x24', '-nolisten', 'tcp'], work, {}, 1);
  let number = '';
  xvfb.child.stdio[3].on('data', (d) => { number += d; });
  const display = `:${(await until('Xvfb tells its display', () => /\n/.test(number) && number.trim(), 10000)).trim()}`;
  const relay = start(programs.relay, ['--port', '0', '--bind', '127.0.0.1'], dir('relay'));
  const port = (await until('the relay listens', () => relay.err.match(/listening on 127\.0\.0\.1:(\d+)/), 10000))[1];
  const url = `ws://127.0.0.1:${port}`;
  log(`relay at ${url}, display ${display}`);
  srv = await serve(site, {});
  const xenv = { DISPLAY: display };
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, ...xenv } }).toString().trim();
  const windowTitled = (part) => {
    try {
      return xdo('search', '--onlyvisible', '--name', part).split('\n')[0];
    } catch {
      return '';  // none yet
    }
  };
  const gameEnv = (d) => ({
    DISPLAY: display, SDL_VIDEODRIVER: 'x11', SDL_AUDIODRIVER: 'dummy', SDL_RENDER_DRIVER: 'software',
    SDL_FRAMEBUFFER_ACCELERATION: '0', GORVANTA_CLOCK: kClock, XDG_DATA_HOME: path.join(d, 'data'),
    XDG_CONFIG_HOME: path.join(d, 'config'), HOME: d, GORVANTA_FRAME_LOG: path.join(d, 'frames'),
    LSAN_OPTIONS: `suppressions=${path.resolve(path.dirname(new URL(import.meta.url).pathname), '../sdl/lsan.supp')}`,
  });

  // 3. The host window; its invite code in its title and on standard error.
  const hostDir = dir('host');
  const host = start(programs.game, ['--host', '--relay', url, '--guests', '2', '--record', 'host.gvr'], hostDir, gameEnv(hostDir));
  const hw = await until('the host window shows an invite code', () => windowTitled('Invite code: '), 30000);
  const code = xdo('getwindowname', hw).match(/Invite code: ([2-9A-HJKMNP-Z]{6})/)[1];
  const printed = await until('the host prints its invite', () => host.err.includes(`gorvanta --join ${code} --relay ${url}`), 10000)
    .catch(() => false);
  check(`the host window shows invite code ${code}, and prints the command that joins it`, printed, host.err);
  await sleep(1500);
  windowShot(display, hw, '1-host-invite');

  // 4. The guest window joins by the code as slot 2, the page as slot 3.
  const guestDir = dir('guest');
  const guest = start(programs.game, ['--join', code, '--relay', url, '--slots', '2', '--record', 'guest.gvr'], guestDir, gameEnv(guestDir));
  const gw = await until('the guest window opens', () => windowTitled(`guest of game ${code}`), 30000);
  // Side by side, so that each shows all of its picture.
  xdo('windowmove', hw, '0', '0');
  xdo('windowmove', gw, '1300', '0');
  const profile = dir('chromium-profile');
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium, headless: true, viewport: { width: 1024, height: 768 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = browser.pages()[0] || await browser.newPage();
  const pageErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(`http://127.0.0.1:${srv.port}/?join=${code}&relay=${encodeURIComponent(url)}&slots=3`);
  await page.waitForFunction(() => /Playing slots 3/.test(document.getElementById('net-line').textContent), null, { timeout: 30000 });
  log(`joined: host window ${hw}, guest window ${gw}, the page`);

  // The page's game is the host's: it waits where the host's waits, its
  // picture unchanged for 800 ms (and every key of the page's taken).
  // The host's window first: its picture log unchanged for 700 ms (a slow
  // build takes its time between the pictures of one turn's start).
  const hostFrames = path.join(hostDir, 'frames');
  const settle = async () => {
    await until('the host window waits', () => fs.existsSync(hostFrames) && Date.now() - fs.statSync(hostFrames).mtimeMs > 700,
      60000, 100);
    await pageStill();
  };
  const pageStill = () => page.waitForFunction(() => {
    const v = window.gorvanta.snapshot().vram;
    let h = 0;
    for (let i = 0; i < v.length; i += 7) h = (Math.imul(h, 31) + v[i]) | 0;
    const s = window.__settle || (window.__settle = { h: null, since: 0 });
    const now = performance.now();
    if (h !== s.h) {
      s.h = h;
      s.since = now;
    }
    return now - s.since >= 800 && window.gorvanta.keysQueued() === 0;
  }, null, { timeout: 60000, polling: 100 });
  const turns = () => page.evaluate(() => window.gorvanta.stats.marks.filter((m) => m.kind === 'turn').length);
  const kX = { Left: 'Left', Down: 'Down', Enter: 'Return' };
  const kPage = { Enter: 'Enter', S: 's', E: 'e', Y: 'y' };
  const press = async (slot, keys) => {
    for (const k of keys) {
      if (slot === 3) await page.keyboard.press(kPage[k] || k);
      else xdo('key', '--window', slot === 1 ? hw : gw, '--delay', '60', kX[k] || k.toLowerCase());
      await sleep(150);
      await settle();
    }
  };
  await until('every guest is in', () => {
    const title = xdo('getwindowname', hw);
    return / slots 2(;|$)/.test(title) && / slots 3(;|$)/.test(title);
  }, 30000);
  await settle();
  await sleep(1000);

  // 5. The host sets up the game; each turn's player plays from its own window or the page.
  for (const k of kSetup) xdo('key', '--window', hw, '--delay', '60', kX[k] || k.toLowerCase());
  for (let i = 0; i < kTurns.length; i++) {
    await until(`turn ${i + 1}`, async () => (await turns()) > i, 60000, 200);
    await settle();
    log(`turn ${i + 1}: slot ${slots[i]} plays ${kTurns[i].join(' ')}`);
    if (i === 1) {
      windowShot(display, hw, '2-host-playing');
      windowShot(display, gw, '2-guest-playing');
      await page.screenshot({ path: path.join(work, 'shots', '2-page-playing.png') });
    }
    // A guest's keys sent before it saw its turn begin are dropped by the
    // host, whose picture then stays as it was: that guest presses again
    // (the host's own keys are never dropped).
    for (let tries = 0; ; tries++) {
      const before = fs.statSync(hostFrames).size;
      await press(slots[i], kTurns[i]);
      if (slots[i] === 1 || tries === 2) break;
      const changed = await until('the host takes the keys', () => fs.statSync(hostFrames).size !== before, 15000, 200).catch(() => false);
      if (changed) break;
      log(`turn ${i + 1}: the host dropped slot ${slots[i]}'s keys as early; again`);
    }
  }
  windowShot(display, hw, '3-host-statistics');
  windowShot(display, gw, '3-guest-statistics');
  await page.screenshot({ path: path.join(work, 'shots', '3-page-statistics.png') });
  for (const k of kAfter) {
    xdo('key', '--window', hw, '--delay', '60', kX[k] || k.toLowerCase());
    await sleep(700);
  }

  // 6. Everyone ends as one.
  const hostCode = await host.endedWithin(30000);
  const guestCode = await guest.endedWithin(30000);
  await page.waitForFunction(() => window.gorvanta.stats.exitCode !== null, null, { timeout: 30000 }).catch(() => {});
  const pageEnd = await page.evaluate(() => {
    const b64 = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return btoa(s);
    };
    const snap = window.gorvanta.snapshot();
    return { exit: window.gorvanta.stats.exitCode, vram: b64(snap.vram), colours: b64(snap.colours) };
  });
  await page.screenshot({ path: path.join(work, 'shots', '4-page-end.png') });
  log(`ended: host ${hostCode}, guest ${guestCode}, page ${pageEnd.exit}`);
  check('the host window, the guest window and the page end with exit code 0',
    hostCode === 0 && guestCode === 0 && pageEnd.exit === 0, `host ${hostCode}, guest ${guestCode}, page ${pageEnd.exit}\n${host.err}\n${guest.err}`);

  // 7. The recordings: one game, which replays bit-exact.
  const kept = path.join(hostDir, 'host.gvr');
  const recorded = fs.existsSync(kept) ? fs.readFileSync(kept) : Buffer.alloc(0);
  const guestKept = path.join(guestDir, 'guest.gvr');
  check(`the guest window's recording is byte for byte the host's (${recorded.length} bytes)`,
    recorded.length > 0 && fs.existsSync(guestKept) && recorded.equals(fs.readFileSync(guestKept)));
  const replayDir = dir('replay');
  const replay = start(programs.headless, ['--replay', kept, '--dump-at', 'turn', '--dump-dir', replayDir], replayDir);
  const replayCode = await replay.ended;
  check('the host\'s recording replays bit-exact', replayCode === 0 && /replay OK: 1 rounds/.test(replay.out), replay.out + replay.err);
  const read = (d, name) => ({ vram: fs.readFileSync(path.join(d, `${name}.scr`)), colours: fs.readFileSync(path.join(d, `${name}.pal`)) });
  const end = read(replayDir, 'end');
  const same = (a, b) => a.vram.equals(b.vram) && a.colours.equals(b.colours);
  check('the page\'s last picture is the replay\'s end',
    same({ vram: Buffer.from(pageEnd.vram, 'base64'), colours: Buffer.from(pageEnd.colours, 'base64') }, end));
  const turnsPlayed = fs.readdirSync(replayDir).filter((f) => /^r01t\d{3}\.json$/.test(f) && f !== 'r01t000.json').length;
  check(`the game went as on one machine: ${turnsPlayed} turns, the same end`,
    turnsPlayed === kTurns.length && same(end, read(planDumps, 'end')));
  check('the page\'s console shows no error', pageErrors.length === 0, pageErrors.slice(0, 3).join(' | '));
} catch (e) {
  check('the game through the relay ran to its end', false, e.stack || String(e));
} finally {
  clearTimeout(timer);
  await close();
}
const ok = results.length > 0 && results.every(Boolean);
log(ok ? 'all checks hold' : 'a check failed');
process.exit(ok ? 0 : 1);
