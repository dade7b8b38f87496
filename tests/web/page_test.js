// The page in headless Chromium, driven through the DevTools protocol over a pipe (no
// network, no packages): the start-up dialogue is typed into the page as key events,
// and the picture it draws must equal the native program's screenshot of the same
// input. Then the picture is saved, the page reloaded, and the set loaded back from
// the browser's storage in a new start-up dialogue, which must show the native
// program's loaded picture.
//
// Served with the headers of cross-origin isolation ("isolated") the page must take its
// build with threads, served without them ("plain") the one without.
//
// Usage: node page_test.js WEB_FOLDER NATIVE_VEXAPLOT ARTIFACT_FOLDER isolated|plain
// Exit status 0 when the page drew both pictures, 77 when Chromium is missing, 1
// otherwise. The page's screenshots are left in ARTIFACT_FOLDER either way.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { decode } = require('./png_same.js');

const [webFolder, nativeBinary, artifacts] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const isolated = process.argv[5] === 'isolated';
// Every wait of the test has a limit, well inside the test's own.
const kWaitMilliseconds = 120000;

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = childProcess.spawnSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim() !== '') return found.stdout.trim();
  }
  return null;
}

// The native program's screenshots of the same input, as the reference.
function nativeScreens(folder) {
  const script = (lines) => lines.join('\n') + '\n';
  fs.writeFileSync(path.join(folder, 'draw.vxs'), script([
    'key e', 'key n', 'key n', 'line 60', 'line', 'line', 'line',
    'screenshot default.png', 'key s', 'line web', 'key q']));
  fs.writeFileSync(path.join(folder, 'load.vxs'), script([
    'key e', 'key y', 'line web', 'screenshot loaded.png', 'key q']));
  for (const name of ['draw.vxs', 'load.vxs']) {
    const run = childProcess.spawnSync(nativeBinary, ['--headless', '--script', name],
                                       { cwd: folder, encoding: 'utf8' });
    if (run.status !== 0) throw new Error('the native run of ' + name + ' failed: ' + run.stderr);
  }
  return {
    drawn: decode(path.join(folder, 'default.png')),
    loaded: decode(path.join(folder, 'loaded.png')),
  };
}

// A static server of the web folder on a free local port.
function serve(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://localhost').pathname) || 'vexaplot.html';
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const headers = { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    response.writeHead(200, headers);
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The DevTools protocol over Chromium's pipe: JSON messages ended by a NUL byte.
class DevTools {
  constructor(browser) {
    this.next = 1;
    this.pending = new Map();
    this.buffer = '';
    // What the page wrote to its console, for the report of a failure.
    this.console = [];
    this.out = browser.stdio[3];
    browser.stdio[4].on('data', (chunk) => {
      this.buffer += chunk.toString('utf8');
      let end;
      while ((end = this.buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(this.buffer.slice(0, end));
        this.buffer = this.buffer.slice(end + 1);
        if (message.method === 'Runtime.consoleAPICalled') {
          this.console.push(message.params.args.map((arg) => arg.value ?? arg.description).join(' '));
        } else if (message.method === 'Runtime.exceptionThrown') {
          this.console.push('exception: ' + JSON.stringify(message.params.exceptionDetails.exception?.description ?? message.params.exceptionDetails.text));
        }
        if (message.id !== undefined && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(JSON.stringify(message.error)));
          else resolve(message.result);
        }
      }
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId !== undefined) message.sessionId = sessionId;
    this.out.write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const chromium = findChromium();
  if (chromium === null) {
    console.log('web page: Chromium is not installed; skipping the page test');
    process.exit(77);
  }
  fs.mkdirSync(artifacts, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vexaplot-page-'));
  const reference = nativeScreens(scratch);
  const server = await serve(webFolder);
  const url = 'http://127.0.0.1:' + server.address().port + '/vexaplot.html';
  const browser = childProcess.spawn(chromium, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
    '--remote-debugging-pipe', '--user-data-dir=' + path.join(scratch, 'profile'),
    '--window-size=1024,900', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let browserLog = '';
  browser.stderr.on('data', (chunk) => { browserLog += chunk; });
  const tools = new DevTools(browser);
  let failed = null;
  try {
    const { targetId } = await tools.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await tools.send('Target.attachToTarget', { targetId, flatten: true });
    const page = (method, params) => tools.send(method, params, sessionId);
    await page('Page.enable');
    await page('Runtime.enable');
    const evaluate = async (expression) => {
      const result = await page('Runtime.evaluate', { expression, returnByValue: true });
      if (result.exceptionDetails) throw new Error('the page threw: ' + JSON.stringify(result.exceptionDetails));
      return result.result.value;
    };
    const keyEvent = async (key) => {
      const special = { Enter: { code: 'Enter', keyCode: 13, text: '\r' } };
      const info = special[key] || {
        code: /^[a-z]$/.test(key) ? 'Key' + key.toUpperCase() : /^[0-9]$/.test(key) ? 'Digit' + key : '',
        keyCode: key.toUpperCase().charCodeAt(0), text: key };
      const common = { key, code: info.code, windowsVirtualKeyCode: info.keyCode, nativeVirtualKeyCode: info.keyCode };
      await page('Input.dispatchKeyEvent', { type: 'keyDown', text: info.text, ...common });
      await page('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
      // The way a person types: the program takes each key before the next comes.
      const limit = Date.now() + kWaitMilliseconds;
      while (await evaluate('Module.vexaPage.pendingKeys()') > 0) {
        if (Date.now() > limit) throw new Error('the page never took the key ' + key);
        await sleep(20);
      }
      await sleep(60);
    };
    const typeLine = async (text) => {
      for (const c of text) await keyEvent(c);
      await keyEvent('Enter');
    };
    // Waits until the page's screen equals the reference; on time out says how far.
    const waitForScreen = async (want, name) => {
      const limit = Date.now() + kWaitMilliseconds;
      let differing = -1;
      for (;;) {
        const screen = await evaluate('Module.vexaPage.screen()');
        if (screen !== null && screen.width === want.width && screen.height === want.height) {
          differing = 0;
          for (let i = 0; i < want.pixels.length; ++i) if (screen.rgb[i] !== want.pixels[i]) ++differing;
          if (differing === 0) break;
        }
        if (Date.now() > limit) {
          throw new Error('the page never showed the native ' + name + ' (' + differing + ' pixels differ)');
        }
        await sleep(250);
      }
      const shot = await page('Page.captureScreenshot', { format: 'png' });
      const kind = isolated ? 'isolated' : 'plain';
      fs.writeFileSync(path.join(artifacts, 'page-' + kind + '-' + name.replace(/ /g, '-') + '.png'),
                       Buffer.from(shot.data, 'base64'));
      console.log('web page (' + kind + '): the page shows the native ' + name + ', pixel for pixel');
    };
    const waitForPage = async () => {
      const limit = Date.now() + kWaitMilliseconds;
      while (!(await evaluate('typeof Module === "object" && Module.vexaPage !== undefined && ' +
                              'Module.vexaPage.screen() !== null'))) {
        if (Date.now() > limit) throw new Error('the page never showed the program');
        await sleep(100);
      }
    };

    await page('Page.navigate', { url });
    await waitForPage();
    const threads = await evaluate('self.crossOriginIsolated === true && typeof PThread === "object"');
    if (threads !== isolated) {
      throw new Error('the ' + (isolated ? 'isolated' : 'plain') + ' page took the build ' +
                      (threads ? 'with' : 'without') + ' threads');
    }
    await keyEvent('e');
    await keyEvent('n');
    await keyEvent('n');
    await typeLine('60');
    await typeLine('');
    await typeLine('');
    await typeLine('');
    await waitForScreen(reference.drawn, 'default picture');
    await keyEvent('s');
    await typeLine('web');
    // The set goes to the browser's storage within a second or two.
    const limit = Date.now() + kWaitMilliseconds;
    while (!(await evaluate('Module.vexaPage.storedSets().includes("web")'))) {
      if (Date.now() > limit) throw new Error('the saved set never reached the browser storage');
      await sleep(250);
    }
    await page('Page.reload', { ignoreCache: true });
    await waitForPage();
    await keyEvent('e');
    await keyEvent('y');
    await typeLine('web');
    await waitForScreen(reference.loaded, 'loaded picture');
  } catch (error) {
    failed = error;
  }
  // The profile folder goes only once the browser and its helpers have let go of it.
  const exited = new Promise((resolve) => browser.once('exit', resolve));
  await Promise.race([tools.send('Browser.close').catch(() => {}), sleep(5000)]);
  await Promise.race([exited, sleep(10000)]);
  browser.kill();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  if (failed !== null) {
    console.error('web page: ' + failed.message);
    if (tools.console.length > 0) console.error('the page said:\n' + tools.console.slice(-30).join('\n'));
    process.exit(1);
  }
}

main();
