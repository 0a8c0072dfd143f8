import { chromium } from 'playwright-core';
import { serve } from './server.mjs';
const site = process.argv[2];
const { port, stop } = await serve(site, {});
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const ctx = await browser.newContext({ viewport: { width: 1024, height: 768 } });
const p = await ctx.newPage();
await p.goto(`http://127.0.0.1:${port}/?clock=12:34:56.78`);
await p.waitForFunction(() => window.gorvanta && window.gorvanta.stats.idle > 100);
for (let k = 0; k < 2; k++) {
const a = await p.evaluate(() => [window.gorvanta.stats.tick, performance.now()]);
await p.waitForTimeout(8000);
const b = await p.evaluate(() => [window.gorvanta.stats.tick, performance.now()]);
console.log(((b[0] - a[0]) / ((b[1] - a[1]) / 1000)).toFixed(3), 'Hz');
}
await browser.close(); await stop();
