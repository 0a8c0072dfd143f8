// What the page costs while the main menu waits, against pages that do
// nothing: headless Chromium (the system's, driven by the page tests'
// playwright-core), 10 s each after the page has settled.
//
//   node bench/page_idle.mjs [SITE_DIR]     (default: build/web/site)
//
// For each page: the CPU of Chromium's renderer process and of all its
// processes together (from /proc), the renderer's main-thread task time (from
// the DevTools protocol) and, for the game's page, its own work (the time the
// program ran between its waits), its sleeps and the retraces its clock went
// through.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(path.join(root, 'tests/web/node_modules/playwright-core/index.mjs'));
const { serve } = await import(path.join(root, 'tests/web/server.mjs'));
const site = path.resolve(process.argv[2] || path.join(root, 'build/web/site'));
const kSeconds = 10;
const ticksPerSecond = 100;  // the clock ticks of /proc/PID/stat (USER_HZ)

// CPU seconds of a process and of its descendants, from /proc.
function processes() {
  const all = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      all.push({ pid: Number(name), ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / ticksPerSecond, cmdline });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

function chromiumCpu(browserPid) {
  const all = processes();
  const family = new Set([browserPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!family.has(p.pid) && family.has(p.ppid)) { family.add(p.pid); grew = true; }
  }
  let total = 0;
  let renderer = 0;
  for (const p of all) {
    if (!family.has(p.pid)) continue;
    total += p.cpu;
    if (p.cmdline.includes('--type=renderer')) renderer += p.cpu;
  }
  return { total, renderer };
}

const kEmpty = 'data:text/html,' + encodeURIComponent('<!doctype html><title>empty</title><body style="background:#000"></body>');
const kFrames = 'data:text/html,' + encodeURIComponent('<!doctype html><title>frames</title><body style="background:#000">' +
  '<script>function f(){requestAnimationFrame(f)}requestAnimationFrame(f)</script></body>');
const { server, port } = await serve(site);
const base = `http://127.0.0.1:${port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gorvanta-bench-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1024, height: 768 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// The browser's own process (the renderers and the rest descend from it).
const browserPid = (() => {
  const b = processes().find((p) => p.cmdline.includes(profile) && !p.cmdline.includes('--type='));
  return b ? b.pid : -1;
})();

const page = browser.pages()[0] || await browser.newPage();
const cdp = await browser.newCDPSession(page);
await cdp.send('Performance.enable');
const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
const gameStats = () => page.evaluate(() => {
  const s = window.gorvanta && window.gorvanta.stats;
  return s ? { busyMs: s.busyMs, yields: s.yields, sleeps: s.sleeps || 0, tick: s.tick, presents: s.presents } : null;
});

async function measure(name, url, isGame) {
  await page.goto(url);
  if (isGame) {
    await page.waitForFunction(() => window.gorvanta && window.gorvanta.stats.streak >= 10, null, { timeout: 60000 });
  }
  // Past the game's half second of quiet, and the page's own start.
  await page.waitForTimeout(2000);
  const a = { cpu: chromiumCpu(browserPid), task: await taskTime(), game: isGame ? await gameStats() : null, at: Date.now() };
  await page.waitForTimeout(kSeconds * 1000);
  const b = { cpu: chromiumCpu(browserPid), task: await taskTime(), game: isGame ? await gameStats() : null, at: Date.now() };
  const wall = (b.at - a.at) / 1000;
  const pct = (x) => (100 * x / wall).toFixed(2);
  let line = `${name}: renderer process ${pct(b.cpu.renderer - a.cpu.renderer)} % of a core, ` +
    `all of Chromium ${pct(b.cpu.total - a.cpu.total)} %, renderer main-thread tasks ${pct(b.task - a.task)} %`;
  if (isGame) {
    const busy = b.game.busyMs - a.game.busyMs;
    line += `; the program's own work ${(busy / wall / 10).toFixed(3)} % (${(busy / wall).toFixed(2)} ms a second), ` +
      `${((b.game.yields - a.game.yields) / wall).toFixed(1)} wake-ups a second, ` +
      `${((b.game.sleeps - a.game.sleeps) / wall).toFixed(1)} sleeps a second, ` +
      `${((b.game.tick - a.game.tick) / wall).toFixed(2)} retraces a second, ${b.game.presents - a.game.presents} new pictures`;
  }
  console.log(line);
}

try {
  console.log(`machine: ${os.cpus().length} cores, load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  // The browser's own start settles first.
  await page.goto(kEmpty);
  await page.waitForTimeout(5000);
  await measure('empty page', kEmpty, false);
  await measure('page asking for every animation frame', kFrames, false);
  await measure('the game, main menu waiting', base + '?clock=12:34:56.78', true);
  await measure('empty page, again', kEmpty, false);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
