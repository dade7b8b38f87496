// The page in headless Chromium, driven through the DevTools protocol over a pipe (no
// network, no packages): the start-up dialogue is typed into the page as key events,
// and the picture it draws must equal the native program's screenshot of the same
// input; F12 must download that screenshot, and with threads Shift+F12 the poster,
// equal to the native program's render of the view. Then the picture is saved: the
// set must download as the native program's five files. The native files, uploaded
// under another name, must survive a reload of the page in the browser's storage, and
// loaded in a new start-up dialogue show the native program's loaded picture. Q must
// end the program, and with threads every worker.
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
const samePng = path.join(__dirname, 'png_same.js');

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
    // F12 downloads the screen, Shift+F12 the poster; each is waited for in the
    // download folder.
    const downloads = path.join(scratch, 'downloads');
    fs.mkdirSync(downloads);
    await tools.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const download = async (shift, pattern, what) => {
      const f12 = { key: 'F12', code: 'F12', windowsVirtualKeyCode: 123, modifiers: shift ? 8 : 0 };
      await page('Input.dispatchKeyEvent', { type: 'keyDown', ...f12 });
      await page('Input.dispatchKeyEvent', { type: 'keyUp', ...f12 });
      const limit = Date.now() + kWaitMilliseconds;
      let name;
      while ((name = fs.readdirSync(downloads).find((n) => pattern.test(n))) === undefined) {
        if (Date.now() > limit) {
          throw new Error('no ' + what + ' was downloaded; the page says: ' +
                          (await evaluate('document.getElementById("status").textContent')));
        }
        await sleep(250);
      }
      return path.join(downloads, name);
    };
    const shot = await download(false, /^vexaplot-screen-1\.png$/, 'screenshot');
    const sameShot = childProcess.spawnSync(process.execPath, [samePng, path.join(scratch, 'default.png'), shot],
                                            { encoding: 'utf8' });
    if (sameShot.status !== 0) throw new Error('the F12 screenshot differs from the native one: ' + sameShot.stderr);
    console.log('web page: F12 downloads the native screenshot, pixel for pixel');
    if (isolated) {
      const poster = await download(true, /^vexaplot-export-.*\.png$/, 'poster');
      const native = childProcess.spawnSync(nativeBinary, [
        'render', '--view', '-2', '-1.25', '2.55', '--count', '60', '--size', '4096x4096',
        '--threads', '2', '--quiet', 'poster.png'], { cwd: scratch, encoding: 'utf8' });
      if (native.status !== 0) throw new Error('the native render failed: ' + native.stderr);
      const same = childProcess.spawnSync(process.execPath, [samePng, path.join(scratch, 'poster.png'), poster],
                                          { encoding: 'utf8' });
      if (same.status !== 0) throw new Error('the poster differs from the native render: ' + same.stderr);
      console.log('web page (isolated): the poster equals the native render, pixel for pixel');
    }
    await keyEvent('s');
    await typeLine('web');
    // The set goes to the browser's storage within a second or two.
    const limit = Date.now() + kWaitMilliseconds;
    while (!(await evaluate('Module.vexaPage.storedSets().includes("web")'))) {
      if (Date.now() > limit) throw new Error('the saved set never reached the browser storage');
      await sleep(250);
    }
    // The set's download gives the native program's five files, byte for byte.
    const kSet = ['prm', '000', '001', '002', '003'];
    await evaluate('document.querySelector("#sets button").click()');
    const setLimit = Date.now() + kWaitMilliseconds;
    while (!kSet.every((extension) => fs.existsSync(path.join(downloads, 'web.' + extension)))) {
      if (Date.now() > setLimit) throw new Error('the set was not downloaded: ' + fs.readdirSync(downloads));
      await sleep(250);
    }
    await sleep(500);
    for (const extension of kSet) {
      const name = 'web.' + extension;
      if (!fs.readFileSync(path.join(downloads, name)).equals(fs.readFileSync(path.join(scratch, name))))
        throw new Error('the downloaded ' + name + ' differs from the native one');
    }
    console.log('web page: the set downloads as the native program\'s five files');
    // The native set uploaded under another name, kept across a reload, and loaded.
    const uploads = path.join(scratch, 'uploads');
    fs.mkdirSync(uploads);
    for (const extension of kSet)
      fs.copyFileSync(path.join(scratch, 'web.' + extension), path.join(uploads, 'up.' + extension));
    const { root } = await page('DOM.getDocument', {});
    const { nodeId } = await page('DOM.querySelector', { nodeId: root.nodeId, selector: '#upload' });
    await page('DOM.setFileInputFiles', { nodeId, files: kSet.map((e) => path.join(uploads, 'up.' + e)) });
    const upLimit = Date.now() + kWaitMilliseconds;
    while (!(await evaluate('Module.vexaPage.storedSets().includes("up")'))) {
      if (Date.now() > upLimit) throw new Error('the uploaded set never reached the browser storage');
      await sleep(250);
    }
    await page('Page.reload', { ignoreCache: true });
    await waitForPage();
    await keyEvent('e');
    await keyEvent('y');
    await typeLine('up');
    await waitForScreen(reference.loaded, 'loaded picture');
    // Q ends the program, and with it every worker of the threads.
    await keyEvent('q');
    const endLimit = Date.now() + kWaitMilliseconds;
    const ended = 'Module.vexaPage.exitStatus === 0 && (typeof PThread !== "object" || ' +
                  'PThread.unusedWorkers.length + PThread.runningWorkers.length === 0)';
    while (!(await evaluate(ended))) {
      if (Date.now() > endLimit) throw new Error('the program did not end with its workers');
      await sleep(100);
    }
    console.log('web page: q ends the program' + (isolated ? ' and its workers' : ''));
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
