// The page's network play through a relay, on 127.0.0.1 only: the built
// gorvanta-relay, headless hosts and guests (gorvanta-headless) and the page
// in headless Chromium with the browser's own WebSocket.
//
//   - The page joins a headless host's game as a watcher (a headless guest
//     plays slot 2, step by step) and its last picture is the host's end.
//   - The page hosts; a headless guest joins by the invite code the page
//     shows beside the picture and plays slot 2 as the page goes, in real
//     time; each round ends as the same game on one machine, and both end
//     alike.
//
// A four-player game with --clock 10:00:00.00. Watched: round 1 plays slots
// 4 3 1 2, slot 4 ends it from the Specials menu; round 2 plays 3 1 4 2 and
// slot 2 ends it. Hosted: slot 2 ends round 1 in its first turn, and round 2
// in its first, which is round 2's first. The statistics after a round are
// the host's.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const kClock = '10:00:00.00';
const kMenuSetup = ['Left', ...Array(18).fill('Down'), 'S', 'Enter'];
// The watched game's host: slots 1, 3 and 4, the statistics' Enter after each round.
const kHostScript = [...kMenuSetup, 'Enter', 'Enter', 'Enter', 'S', 'E', 'Y', 'Enter', 'Up', 'Enter', 'Left', 'Enter', 'Enter',
  'Enter'];
const kGuestScript = ['key Enter', 'key S', 'key E', 'key Y'];
// The same game on one machine: every turn from one script.
const kMerged = [...kMenuSetup, 'Enter', 'Enter', 'Enter', 'Enter', 'S', 'E', 'Y', 'Enter',
  'Up', 'Enter', 'Left', 'Enter', 'Enter', 'S', 'E', 'Y'];
// The hosted game on one machine, with its pictures.
const kHosted = [...kMenuSetup, 'Enter', 'Enter', 'Enter', 'S', 'E', 'Y', 'dump stats1', 'Enter', 'S', 'E', 'Y', 'dump stats2', 'Enter',
  'dump menu'];
// Each process and page a test starts ends within this.
const kLongest = 180000;

// A process, its output gathered; waitFor(regex) resolves with the match.
function start(program, args, cwd) {
  const child = spawn(program, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const p = { child, out: '', err: '', code: null };
  const waiters = [];
  const look = () => {
    for (let i = waiters.length - 1; i >= 0; i--) {
      const m = (p.out + p.err).match(waiters[i].re);
      if (m) {
        waiters[i].resolve(m);
        waiters.splice(i, 1);
      }
    }
  };
  child.stdout.on('data', (d) => { p.out += d; look(); });
  child.stderr.on('data', (d) => { p.err += d; look(); });
  p.ended = new Promise((resolve) => child.on('exit', (code) => {
    p.code = code;
    for (const w of waiters) w.reject(new Error(`${path.basename(program)} ended (${code}) before ${w.re}: ${p.err.slice(-300)}`));
    waiters.length = 0;
    resolve(code);
  }));
  p.waitFor = (re, ms = 20000) => new Promise((resolve, reject) => {
    const w = { re, resolve, reject };
    waiters.push(w);
    look();
    setTimeout(() => reject(new Error(`no ${re} within ${ms} ms: ${p.err.slice(-300)}`)), ms);
  });
  p.stop = () => { if (p.code === null) child.kill('SIGTERM'); return p.ended; };
  // What it said, kept beside its files.
  p.ended.then(() => fs.writeFileSync(path.join(cwd, `${path.basename(program)}.log`), p.out + p.err));
  return p;
}

// The game's screen memory and colour table against a dump (the canvas
// shows the last picture presented, which at the game's end may be a
// retrace behind).
function sameScreen(shot, dump) {
  let vram = 0;
  for (let i = 0; i < 65536; i++) if (shot.vram[i] !== dump.vram[i]) vram++;
  let colours = 0;
  for (let i = 0; i < 768; i++) if (shot.colours[i] !== dump.colours[i]) colours++;
  return { same: vram === 0 && colours === 0, detail: `${vram} bytes of video memory, ${colours} of the colour table differ` };
}

export async function networkTests(t) {
  const { browser, site, headless, relay, work, check, figure, readDump, decodeShot, pageHooks, serve } = t;
  if (!fs.existsSync(relay)) {
    console.log(`      no relay at ${relay} (a build without it): the page's network play is not tested`);
    return;
  }
  const dir = (name) => {
    const d = path.join(work, name);
    fs.mkdirSync(d, { recursive: true });
    return d;
  };
  const relayDir = dir('relay');
  const server = start(relay, ['--port', '0', '--bind', '127.0.0.1'], relayDir);
  const srv = await serve(site, {});
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  await ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: `http://127.0.0.1:${srv.port}` });
  const processes = [];
  try {
    const port = (await server.waitFor(/listening on 127\.0\.0\.1:(\d+)/))[1];
    const url = `ws://127.0.0.1:${port}`;
    const newPage = async () => {
      const p = await ctx.newPage();
      p.errors = [];
      p.on('console', (m) => { if (m.type() === 'error') p.errors.push(m.text()); });
      p.on('pageerror', (e) => p.errors.push(e.message));
      await p.addInitScript(pageHooks);
      return p;
    };
    const snapshot = async (p) => decodeShot(await p.evaluate(() => {
      const b64 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        return btoa(s);
      };
      const canvas = document.getElementById('screen');
      const snap = window.gorvanta.snapshot();
      return { pixels: b64(new Uint8Array(canvas.getContext('2d').getImageData(0, 0, 320, 200).data.buffer)),
        vram: b64(snap.vram), colours: b64(snap.colours), at: performance.now() };
    }));
    const settle = async (p, timeout = 60000) => {
      const from = await p.evaluate(() => window.gorvanta.stats.idle);
      await p.waitForFunction((n) => {
        const s = window.gorvanta && window.gorvanta.stats;
        return s && s.idle >= n + 12 && s.streak >= 10 && window.gorvanta.keysQueued() === 0;
      }, from, { timeout, polling: 50 });
    };
    const kKeys = { Left: 'ArrowLeft', Right: 'ArrowRight', Up: 'ArrowUp', Down: 'ArrowDown' };

    // The same game on one machine, for its pictures.
    const localDir = dir('net-local');
    fs.writeFileSync(path.join(localDir, 'script'), [...kMerged.map((k) => `key ${k}`), 'dump stats2', 'key Enter', 'dump menu', 'break'].join('\n') + '\n');
    // And the game the page hosts: the guest ends each round in slot 2's
    // first turn (the fourth of round 1, the first of round 2).
    const hostedDir = dir('net-hosted');
    fs.writeFileSync(path.join(hostedDir, 'script'), [...kHosted.map((k) => (k.startsWith('dump') ? k : `key ${k}`)), 'break'].join('\n') + '\n');
    const hosted = start(headless, ['--clock', kClock, '--script', 'script'], hostedDir);
    processes.push(hosted);
    await hosted.ended;
    const local = start(headless, ['--clock', kClock, '--script', 'script'], localDir);
    processes.push(local);
    await local.ended;

    // 1. The page watches a headless host's game; a headless guest plays slot 2.
    {
      const hostDir = dir('net-host');
      fs.writeFileSync(path.join(hostDir, 'script'), kHostScript.map((k) => `key ${k}`).join('\n') + '\n');
      const host = start(headless, ['--clock', kClock, '--host', '--relay', url, '--guests', '1', '--script', 'script', '--record', 'game.gvr'], hostDir);
      processes.push(host);
      const code = (await host.waitFor(/invite code: ([2-9A-HJKMNP-Z]{6})\n/))[1];
      const p = await newPage();
      const started = Date.now();
      await p.goto(`http://127.0.0.1:${srv.port}/?join=${code}&relay=${encodeURIComponent(url)}`);
      await p.waitForFunction(() => /Watching game/.test(document.getElementById('net-line').textContent), null, { timeout: 20000 });
      const guestDir = dir('net-guest');
      fs.writeFileSync(path.join(guestDir, 'script'), kGuestScript.join('\n') + '\n');
      const guest = start(headless, ['--join', code, '--relay', url, '--slots', '2', '--script', 'script'], guestDir);
      processes.push(guest);
      await p.waitForFunction(() => window.gorvanta && window.gorvanta.stats.exitCode !== null, null, { timeout: kLongest, polling: 250 });
      figure('the page watching a game through the relay', `${((Date.now() - started) / 1000).toFixed(1)} s from the link to the game's end`);
      await host.ended;
      const shot = await snapshot(p);
      const c = sameScreen(shot, readDump(hostDir, 'end'));
      check('the page joins a headless host through the relay as a watcher: its last picture is the host\'s end', c.same, c.detail);
      const ends = sameScreen(shot, readDump(localDir, 'menu'));
      check('and that game is the same game played on one machine', ends.same, ends.detail);
      const line = await p.evaluate(() => ({ code: document.getElementById('invite-code').textContent, exit: window.gorvanta.stats.exitCode,
        line: document.getElementById('net-line').textContent }));
      check('the watching page shows the game\'s invite code beside the picture and ends as the host did',
        line.code === code && /^Watching game /.test(line.line) && line.exit === host.code, JSON.stringify(line) + ` host ${host.code}`);
      check('the watching page\'s console shows no error', p.errors.length === 0, p.errors.slice(0, 3).join(' | '));
      await guest.stop();
      await p.close();
    }

    // 2. The page hosts; a headless guest joins by the code it shows and plays slot 2.
    {
      const p = await newPage();
      await p.goto(`http://127.0.0.1:${srv.port}/?host&relay=${encodeURIComponent(url)}&guests=1&clock=${kClock}`);
      await p.waitForFunction(() => /^[2-9A-HJKMNP-Z]{6}$/.test(document.getElementById('invite-code').textContent), null, { timeout: 20000 });
      const invite = await p.evaluate(() => {
        const r = (el) => { const b = el.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; };
        return { code: document.getElementById('invite-code').textContent, link: document.getElementById('invite-link').href,
          line: document.getElementById('net-line').textContent, net: r(document.getElementById('net')),
          screen: r(document.getElementById('screen')), area: r(document.getElementById('area')) };
      });
      const expected = `http://127.0.0.1:${srv.port}/?join=${invite.code}&relay=${encodeURIComponent(url)}`;
      const apart = (a, b) => a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      check('the hosting page shows its invite code and the link that joins it beside the picture, never on it',
        invite.link === expected && apart(invite.net, invite.area) && /Waiting for 1 of 1 player/.test(invite.line), JSON.stringify(invite));
      await p.screenshot({ path: path.join(work, 'hosting.png') });
      await p.click('#b-copy');
      const copied = await p.evaluate(() => navigator.clipboard.readText()).catch((e) => String(e));
      check('the copy button copies the invite link', copied === expected, copied);

      // The page plays in real time: a guest's keys count in its turn, as
      // they come. The headless guest sends S E Y (Specials, End round,
      // Yes) every 200 ms of its game; the host takes them in slot 2's
      // turns only.
      const guestDir = dir('net-page-guest');
      fs.writeFileSync(path.join(guestDir, 'script'), Array(600).fill("wait 200\nnow key S\nwait 100\nnow key E\nwait 100\nnow key Y").join('\n') + '\n');
      const guest = start(headless, ['--join', invite.code, '--relay', url, '--slots', '2', '--script', 'script', '--record', 'kept.gvr'], guestDir);
      processes.push(guest);
      await p.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 0, null, { timeout: 20000 });
      await settle(p);
      const marks = () => p.evaluate(() => window.gorvanta.stats.marks.map((m) => m.kind));
      const at = async (round, turn) => {
        const where = `round ${round}, turn ${turn}`;
        await p.waitForFunction(([r, t]) => {
          const kinds = window.gorvanta.stats.marks.map((m) => m.kind);
          let rounds = 0, turns = 0;
          for (const k of kinds) {
            if (k === 'round') { rounds++; turns = 0; } else turns++;
          }
          return rounds > r || (rounds === r && turns >= t);
        }, [round, turn], { timeout: kLongest, polling: 50 }).catch(async (e) => {
          await p.screenshot({ path: path.join(work, 'stuck.png') });
          throw new Error(`${where} never came (marks ${JSON.stringify(await marks())}; guest: ${guest.err.slice(-300)}): ${e.message}`);
        });
        await settle(p, kLongest);
      };
      // Until the page shows what the game on one machine showed there.
      const showing = async (name) => {
        const want = readDump(hostedDir, name).vram;
        await p.waitForFunction((w) => {
          const v = window.gorvanta.snapshot().vram;
          for (let i = 0; i < w.length; i++) if (v[i * 97] !== w[i]) return false;
          return true;
        }, Array.from(want.filter((_, i) => i % 97 === 0)), { timeout: kLongest, polling: 250 }).catch(async (e) => {
          await p.screenshot({ path: path.join(work, `not-${name}.png`) });
          throw new Error(`the page never showed ${name} (marks ${JSON.stringify(await marks())}): ${e.message}`);
        });
        await settle(p, kLongest);
        return sameScreen(await snapshot(p), readDump(hostedDir, name));
      };
      const press = async (keys) => {
        for (const k of keys) {
          await p.keyboard.press(kKeys[k] || k);
          await settle(p, kLongest);
        }
      };
      await press(kMenuSetup);
      for (const turn of [1, 2, 3]) {
        await at(1, turn);
        await press(['Enter']);
      }
      let c = await showing('stats1');
      check('the page hosts through the relay; a headless guest joined by its code ends round 1 in its turn, as on one machine', c.same, c.detail);
      await press(['Enter']);
      c = await showing('stats2');
      check('and round 2, where it plays first', c.same, c.detail);
      await press(['Enter']);
      c = sameScreen(await snapshot(p), readDump(hostedDir, 'menu'));
      check('the game ends back at the main menu as on one machine', c.same, c.detail);
      check('the page\'s rounds and turns were the game\'s', JSON.stringify(await marks()) === JSON.stringify(['round', 'turn', 'turn', 'turn', 'turn', 'round', 'turn']),
        JSON.stringify(await marks()));
      // The host leaves: the guest's game ends with the host's, at the same picture.
      await p.keyboard.press('Control+Pause');
      await p.waitForFunction(() => window.gorvanta.stats.exitCode !== null, null, { timeout: 20000 });
      const guestCode = await Promise.race([guest.ended, new Promise((r) => setTimeout(() => r('still running'), 20000))]);
      const end = sameScreen(await snapshot(p), readDump(guestDir, 'end'));
      check('the guest ends with the page\'s game, at the same picture', guestCode === 0 && end.same, `guest ${guestCode}: ${end.detail} ${guest.err.slice(-200)}`);
      const replayed = start(headless, ['--replay', 'kept.gvr'], guestDir);
      processes.push(replayed);
      check('the guest\'s copy of the page\'s game replays as recorded', (await replayed.ended) === 0 && /\nreplay OK: 2 rounds/.test(replayed.out), replayed.out + replayed.err);
      check('the hosting page\'s console shows no error', p.errors.length === 0, p.errors.slice(0, 3).join(' | '));
      await p.close();
    }
  } catch (e) {
    check('the page\'s network play ran to its end', false, e.stack || String(e));
  } finally {
    for (const p of processes) await p.stop();
    await ctx.close();
    await srv.stop();
    await server.stop();
    const log = server.err;
    check('the relay logged the rooms opened and closed, and stopped cleanly', /room [2-9A-HJKMNP-Z]{6} opened/.test(log) && server.code === 0, log.slice(-400));
  }
}
