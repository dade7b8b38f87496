// The page's side of the program in a web page (put in front of the module's loader).
// The program runs on the page's thread and hands the thread back to the browser at
// its waits (src/web/page_host.cpp); in between, the handlers here queue the user's
// keys as PC key names and the mouse as screen pixels, and the host takes them at its
// next look. The page shows the screen on a canvas in the monitor's 4:3 shape with
// sharp scaling, keeps the program's folder in the browser's storage (IndexedDB), and
// offers the picture sets and screenshots as downloads.
/* global Module, FS, IDBFS, addRunDependency, removeRunDependency */
'use strict';

var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  // The build with threads loads this script in its workers too, which have no page.
  if (typeof document === 'undefined') return;
  // The folder the program works in, kept in IndexedDB across visits.
  const kFolder = '/vexaplot';
  // How often the folder goes back to IndexedDB while the program runs.
  const kSyncMilliseconds = 1000;
  // The requests the host takes besides input (the numbers match page_host.cpp).
  const kScreenshot = 1;
  const kPoster = 2;

  const element = (id) => document.getElementById(id);
  const screenCanvas = element('screen');
  const statusLine = element('status');

  // The emulated screen at its own size; the visible canvas gets it prescaled.
  const base = document.createElement('canvas');
  let baseImage = null;
  let pointerShown = false;

  const keys = [];
  const requests = [];
  const mouse = { x: 0, y: 0, left: false, moved: false };

  // The PC names of the keys the page passes on by their browser name.
  const named = {
    Enter: 'Enter', Escape: 'Esc', Backspace: 'Backspace', Tab: 'Tab', ' ': 'Space',
    ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down',
    PageUp: 'PgUp', PageDown: 'PgDn', Home: 'Home', End: 'End', Insert: 'Ins', Delete: 'Del',
  };
  for (let n = 1; n <= 10; ++n) named['F' + n] = 'F' + n;

  // The PC key name for a key press, or null for a key the PC does not get. A named
  // key takes the strongest modifier held, as the BIOS ranks them: Alt, Ctrl, Shift; a
  // character key gives its character, or with Ctrl or Alt the letter's control
  // character or Alt code.
  function pcKeyName(event) {
    const modifier = event.altKey ? 'Alt+' : event.ctrlKey ? 'Ctrl+' : event.shiftKey ? 'Shift+' : '';
    if (named[event.key] !== undefined) return modifier + named[event.key];
    if (event.key.length !== 1) return null;
    if (event.altKey || event.ctrlKey) {
      const letter = /^Key([A-Z])$/.exec(event.code);
      const digit = /^Digit([0-9])$/.exec(event.code);
      if (letter) return modifier + letter[1].toLowerCase();
      if (digit) return modifier + digit[1];
      return null;
    }
    return event.key;
  }

  function toggleFullscreen() {
    const area = element('monitor');
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (area.requestFullscreen) {
      area.requestFullscreen().catch(() => status('the browser refused fullscreen'));
    }
  }

  window.addEventListener('keydown', (event) => {
    if (event.target && event.target.tagName === 'INPUT') return;
    // The host's keys, as in the window: F11 and Alt+Enter fullscreen, F12 a
    // screenshot, Shift+F12 a poster of the view.
    if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.key === 'F12') {
      event.preventDefault();
      if (!event.repeat) requests.push(event.shiftKey ? kPoster : kScreenshot);
      return;
    }
    const name = pcKeyName(event);
    if (name === null) return;
    event.preventDefault();
    keys.push(name);
  });

  function moveMouse(event) {
    const rect = screenCanvas.getBoundingClientRect();
    const width = base.width || 640;
    const height = base.height || 350;
    const x = Math.floor(((event.clientX - rect.left) / rect.width) * width);
    const y = Math.floor(((event.clientY - rect.top) / rect.height) * height);
    mouse.x = Math.min(width - 1, Math.max(0, x));
    mouse.y = Math.min(height - 1, Math.max(0, y));
    mouse.moved = true;
  }
  screenCanvas.addEventListener('mousemove', moveMouse);
  screenCanvas.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    moveMouse(event);
    mouse.left = true;
    event.preventDefault();
  });
  window.addEventListener('mouseup', (event) => {
    if (event.button !== 0) return;
    mouse.left = false;
    mouse.moved = true;
  });
  screenCanvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // Sharp scaling: the screen is repeated by whole factors as far as it fits on each
  // axis (nearest pixel), and the browser scales the rest of the way with its linear
  // filter, so every emulated pixel looks the same. The canvas keeps the monitor's
  // 4:3 shape inside the space the page has for it.
  function layout() {
    const area = element('monitor');
    const width = area.clientWidth;
    const height = area.clientHeight;
    let cssWidth = width;
    let cssHeight = Math.floor((width * 3) / 4);
    if (cssHeight > height) {
      cssHeight = height;
      cssWidth = Math.floor((height * 4) / 3);
    }
    screenCanvas.style.width = cssWidth + 'px';
    screenCanvas.style.height = cssHeight + 'px';
    if (!baseImage) return;
    const ratio = window.devicePixelRatio || 1;
    const fx = Math.max(1, Math.floor((cssWidth * ratio) / base.width));
    const fy = Math.max(1, Math.floor((cssHeight * ratio) / base.height));
    if (screenCanvas.width !== base.width * fx || screenCanvas.height !== base.height * fy) {
      screenCanvas.width = base.width * fx;
      screenCanvas.height = base.height * fy;
    }
    const context = screenCanvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(base, 0, 0, screenCanvas.width, screenCanvas.height);
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  function showFrame(rgb, width, height, pointer) {
    if (base.width !== width || base.height !== height || !baseImage) {
      base.width = width;
      base.height = height;
      baseImage = base.getContext('2d').createImageData(width, height);
    }
    const pixels = baseImage.data;
    for (let i = 0; i < width * height; ++i) {
      const value = rgb[i];
      pixels[i * 4] = (value >>> 16) & 255;
      pixels[i * 4 + 1] = (value >>> 8) & 255;
      pixels[i * 4 + 2] = value & 255;
      pixels[i * 4 + 3] = 255;
    }
    base.getContext('2d').putImageData(baseImage, 0, 0);
    // The mouse driver's pointer is the browser's arrow over the canvas, shown while
    // the program shows the driver's.
    if (pointer !== pointerShown) {
      screenCanvas.style.cursor = pointer ? 'default' : 'none';
      pointerShown = pointer;
    }
    layout();
  }

  let statusTimer = null;
  function status(text) {
    statusLine.textContent = text;
    if (statusTimer !== null) clearTimeout(statusTimer);
    statusTimer = setTimeout(() => { statusLine.textContent = ''; }, 4000);
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // The folder back into IndexedDB, one sync at a time.
  let syncing = false;
  let syncAgain = false;
  // The picture sets the last finished sync put into IndexedDB.
  let storedSets = [];
  function saveFolder() {
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    const sets = setsInFolder();
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) status('cannot keep the pictures in the browser: ' + error);
      else storedSets = sets;
      if (syncAgain) {
        syncAgain = false;
        saveFolder();
      }
    });
  }

  // The picture sets in the folder: every parameter file with its four plane files.
  const kSetExtensions = ['prm', '000', '001', '002', '003'];
  function setsInFolder() {
    let names = [];
    try {
      names = FS.readdir(kFolder);
    } catch (error) {
      return [];
    }
    return names.filter((name) => /\.prm$/i.test(name)).map((name) => name.slice(0, -4)).sort();
  }
  let listedSets = '';
  function listSets() {
    const sets = setsInFolder();
    const key = sets.join('\n');
    if (key === listedSets) return;
    listedSets = key;
    const list = element('sets');
    list.textContent = '';
    for (const set of sets) {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.textContent = 'download ' + set;
      button.addEventListener('click', () => downloadSet(set));
      item.appendChild(button);
      list.appendChild(item);
    }
    if (sets.length === 0) list.textContent = 'no picture saved yet';
  }

  function downloadSet(set) {
    const names = FS.readdir(kFolder);
    for (const extension of kSetExtensions) {
      const file = names.find((name) => name.toLowerCase() === (set + '.' + extension).toLowerCase());
      if (file !== undefined) download(FS.readFile(kFolder + '/' + file), file);
    }
  }

  element('upload').addEventListener('change', async (event) => {
    const files = Array.from(event.target.files);
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      FS.writeFile(kFolder + '/' + file.name, bytes);
    }
    event.target.value = '';
    saveFolder();
    listSets();
    status('uploaded ' + files.map((file) => file.name).join(', '));
  });
  element('fullscreen').addEventListener('click', toggleFullscreen);
  element('shot').addEventListener('click', () => requests.push(kScreenshot));

  Module.vexaPage = {
    takeKey: () => (keys.length > 0 ? keys.shift() : null),
    mouse: mouse,
    takeRequest: () => (requests.length > 0 ? requests.shift() : 0),
    showFrame: showFrame,
    status: status,
    offerFile: (path, name) => download(FS.readFile(path), name),
    ended: (code) => {
      // The work is over: the workers that ran the threads go too (the build with
      // threads keeps them in a pool while the program runs).
      if (typeof PThread === 'object') setTimeout(() => PThread.terminateAllThreads(), 0);
      saveFolder();
      listSets();
      status('');
      element('ended').hidden = false;
      document.title = 'Vexaplot (ended)';
      Module.vexaPage.exitStatus = code;
    },
    // For the tests: the screen as the program last showed it, 0xRRGGBB per pixel.
    screen: () => {
      if (!baseImage) return null;
      const out = [];
      const pixels = baseImage.data;
      for (let i = 0; i < base.width * base.height; ++i)
        out.push((pixels[i * 4] << 16) | (pixels[i * 4 + 1] << 8) | pixels[i * 4 + 2]);
      return { width: base.width, height: base.height, rgb: out };
    },
    exitStatus: null,
    // For the tests: the keys not yet taken by the program, and the sets in storage.
    pendingKeys: () => keys.length,
    storedSets: () => storedSets.map((name) => name.toLowerCase()),
  };

  // The mouse state is taken once per look; a move stays reported until then.
  const takeMouse = Module.vexaPage.mouse;
  Object.defineProperty(Module.vexaPage, 'mouse', {
    get: () => {
      const state = { x: takeMouse.x, y: takeMouse.y, left: takeMouse.left, moved: takeMouse.moved };
      takeMouse.moved = false;
      return state;
    },
  });

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    FS.mkdir(kFolder);
    FS.mount(IDBFS, {}, kFolder);
    FS.chdir(kFolder);
    addRunDependency('vexaplot-folder');
    FS.syncfs(true, (error) => {
      if (error) status('the browser keeps no pictures here: ' + error);
      listSets();
      removeRunDependency('vexaplot-folder');
      setInterval(() => {
        saveFolder();
        listSets();
      }, kSyncMilliseconds);
    });
  });
  window.addEventListener('pagehide', () => saveFolder());
  layout();
})();
