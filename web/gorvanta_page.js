// The page around the game: loading with its progress, messages when the
// game cannot start, the layout of the picture and the buttons beside it,
// touch keys, the page's own keys (help, pause, volume, picture), the
// recordings kept in the browser, a dropped recording, and the offline
// copy. The game's side is web/gorvanta_lib.js, which attaches here.
/* exported Module, GorvantaPage */
var GorvantaPage = (function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var kKept = 20;
  var gv = null;
  var page = {};
  var touch = (window.matchMedia && matchMedia('(pointer: coarse)').matches) || navigator.maxTouchPoints > 0;
  var keysShown = touch;
  var noticeTimer = 0;

  // ---- messages ------------------------------------------------------------

  page.fail = function (message) {
    $('loading').hidden = true;
    $('screen').style.display = 'none';
    var f = $('failure');
    f.textContent = message;
    f.style.display = 'block';
  };

  function notice(text) {
    var n = $('notice');
    n.textContent = text;
    n.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { n.hidden = true; }, 1500);
  }

  var kb = function (n) { return Math.round(n / 1024) + ' KB'; };

  // Shows what is loading and how much of it has come (total 0: unknown).
  page.loading = function (what, bytes, total) {
    var box = $('loading');
    if (!what) {
      box.hidden = true;
      return;
    }
    box.hidden = false;
    $('loading-what').textContent = 'Loading ' + what;
    var bar = $('progress');
    if (total > 0) {
      bar.max = total;
      bar.value = Math.min(bytes, total);
      $('loaded').textContent = kb(bytes) + ' of ' + kb(total);
    } else {
      bar.removeAttribute('value');
      $('loaded').textContent = kb(bytes);
    }
  };

  // ---- loading the game's code -----------------------------------------------

  // gorvanta.wasm with its progress; a message saying what failed and what
  // to try when it cannot be loaded or started.
  function instantiate(imports, receive) {
    var publish = ' The site needs index.html, gorvanta.js and gorvanta.wasm side by side (all files of build/web/site): ' +
      'publish them again, then reload the page.';
    if (typeof WebAssembly !== 'object') {
      page.fail('This browser cannot run the game: it has no WebAssembly. Try a current Firefox, Chrome, Edge or Safari.');
      return {};
    }
    page.loading('Gorvanta', 0, 0);
    fetch('gorvanta.wasm', { cache: 'no-cache' }).then(function (r) {
      if (!r.ok) throw new Error('The game\'s code gorvanta.wasm cannot be loaded: the server answers ' + r.status +
        (r.statusText ? ' ' + r.statusText : '') + '.' + publish);
      var total = Number(r.headers.get('Content-Length')) || 0;
      if (r.headers.get('Content-Encoding')) total = 0;
      var reader = r.body.getReader(), parts = [], got = 0;
      var step = function () {
        return reader.read().then(function (x) {
          if (x.done) {
            var bytes = new Uint8Array(got), at = 0;
            parts.forEach(function (p) { bytes.set(p, at); at += p.length; });
            return bytes;
          }
          parts.push(x.value);
          got += x.value.length;
          page.loading('Gorvanta', got, total);
          return step();
        });
      };
      return step();
    }, function () {
      throw new Error('The game\'s code gorvanta.wasm cannot be loaded: the server does not answer. ' +
        'Check the connection, then reload the page.');
    }).then(function (bytes) {
      return WebAssembly.instantiate(bytes, imports).catch(function (e) {
        var why = String(e && e.message || e);
        if (/unsafe-eval|Content Security Policy/i.test(why))
          throw new Error('The site\'s Content-Security-Policy forbids WebAssembly: it needs \'wasm-unsafe-eval\' in script-src (' + why + ').');
        throw new Error('The game\'s code gorvanta.wasm is damaged and cannot start (' + why + ').' + publish);
      });
    }).then(function (result) {
      page.loading(null);
      receive(result.instance, result.module);
    }, function (e) {
      page.fail(e.message);
    });
    return {};
  }

  page.instantiateWasm = instantiate;

  window.addEventListener('error', function (e) {
    // gorvanta.js itself missing.
    var t = e.target;
    if (t && t.tagName === 'SCRIPT' && /gorvanta\.js$/.test(t.src))
      page.fail('The game\'s code gorvanta.js cannot be loaded. The site needs index.html, gorvanta.js and gorvanta.wasm ' +
        'side by side (all files of build/web/site): publish them again, then reload the page.');
  }, true);

  // ---- layout ------------------------------------------------------------------

  // The picture as large as the screen allows beside the panel of buttons:
  // the panel on the right when the screen is wide, below when it is tall.
  page.layout = function () {
    var w = window.innerWidth, h = window.innerHeight;
    var area = $('area').style, panel = $('panel').style, keys = $('keys');
    keys.classList.toggle('shown', keysShown);
    var wide = w * 3 >= h * 4 || (w >= h && keysShown);
    // A network game's line and invite need room beside the picture.
    var net = !$('net').hidden;
    var side;
    if (wide) {
      side = keysShown ? Math.max(w - Math.floor(h * 4 / 3), Math.min(w * 0.35, 260)) : 44;
      if (net) side = Math.max(side, Math.min(220, Math.floor(w * 0.4)));
      area.left = '0px'; area.top = '0px'; area.width = (w - side) + 'px'; area.height = h + 'px';
      panel.left = (w - side) + 'px'; panel.top = '0px'; panel.width = side + 'px'; panel.height = h + 'px';
    } else {
      side = keysShown ? Math.max(h - Math.floor(w * 3 / 4), Math.min(h * 0.4, 260)) : 44;
      if (net) side = Math.max(side, Math.min(44 + 150, Math.floor(h * 0.45)));
      area.left = '0px'; area.top = '0px'; area.width = w + 'px'; area.height = (h - side) + 'px';
      panel.left = '0px'; panel.top = (h - side) + 'px'; panel.width = w + 'px'; panel.height = side + 'px';
    }
  };
  window.addEventListener('resize', page.layout);
  page.layout();

  // ---- keys --------------------------------------------------------------------

  // Touch keys: KeyboardEvent.code and .key, Shift (modifier bit 1) or not.
  var kTouchKeys = [
    ['Esc', 'Escape', 'Escape'], ['Tab', 'Tab', 'Tab'], ['Y', 'KeyY', 'y'], ['N', 'KeyN', 'n'], ['S', 'KeyS', 's'], ['⌫', 'Backspace', 'Backspace'],
    ['Home', 'Home', 'Home'], ['↑', 'ArrowUp', 'ArrowUp'], ['End', 'End', 'End'], ['PgUp', 'PageUp', 'PageUp'], ['⇧↑', 'ArrowUp', 'ArrowUp', 1], ['Space', 'Space', ' '],
    ['←', 'ArrowLeft', 'ArrowLeft'], ['↓', 'ArrowDown', 'ArrowDown'], ['→', 'ArrowRight', 'ArrowRight'], ['PgDn', 'PageDown', 'PageDown'], ['⇧↓', 'ArrowDown', 'ArrowDown', 1], ['Enter', 'Enter', 'Enter'],
    ['⇧←', 'ArrowLeft', 'ArrowLeft', 1], ['⇧→', 'ArrowRight', 'ArrowRight', 1], ['Ins', 'Insert', 'Insert'], ['Del', 'Delete', 'Delete'], ['F10', 'F10', 'F10'], ['abc', 'typing'],
  ];

  function send(k) {
    if (gv) gv.pushKey(k[1], k[2], k[3] || 0);
  }

  function buildKeys() {
    var box = $('keys');
    kTouchKeys.forEach(function (k) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = k[0];
      b.dataset.key = k[0];
      var repeat = 0;
      var stop = function () {
        clearTimeout(repeat);
        clearInterval(repeat);
        b.classList.remove('down');
      };
      b.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        if (k[1] === 'typing') return page.toggleTyping();
        b.classList.add('down');
        send(k);
        // Held, a key repeats as a keyboard's does.
        repeat = setTimeout(function () { repeat = setInterval(function () { send(k); }, 100); }, 500);
      });
      ['pointerup', 'pointercancel', 'pointerleave'].forEach(function (t) { b.addEventListener(t, stop); });
      box.appendChild(b);
    });
  }

  // The phone's own keyboard, for a name: a text field of the page's that
  // sends what is typed to the game.
  page.toggleTyping = function () {
    var t = $('typing');
    if (document.activeElement === t) t.blur();
    else t.focus();
  };
  page.keepsFocus = function (el) { return el === $('typing'); };

  // A field of the game waits for a name or a number: on a touch screen the
  // phone's keyboard comes up, and goes when the field is done.
  page.textField = function (typing) {
    if (!touch) return;
    var t = $('typing');
    if (typing && document.activeElement !== t) t.focus();
    else if (!typing && document.activeElement === t) t.blur();
  };

  function typed(e) {
    var t = $('typing');
    if (e.inputType === 'deleteContentBackward') {
      if (gv) gv.pushKey('Backspace', 'Backspace', 0);
    } else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
      if (gv) gv.pushKey('Enter', 'Enter', 0);
    } else if (e.data) {
      Array.from(e.data).forEach(function (c) { if (gv) gv.pushKey('', c, 0); });
    }
    e.preventDefault();
    t.value = '';
  }

  // Keys the page keeps for itself while one of its sheets is open.
  page.ownsKey = function (e) {
    var open = !$('help').hidden || !$('recordings').hidden;
    if (!open) return false;
    if (e.key === 'Escape' || (e.key === 'F1' && !$('help').hidden)) {
      $('help').hidden = true;
      $('recordings').hidden = true;
      e.preventDefault();
    }
    return e.key !== 'F11' && e.key !== 'Pause';
  };

  // The window's comforts, on keys the browser leaves to pages.
  page.windowKey = function (e) {
    if (e.repeat && e.key !== 'F9' && e.key !== 'F10') return e.key === 'F1' || e.key === 'PrintScreen';
    switch (e.key) {
      case 'F1': page.help(); return true;
      case 'F9': page.volume(-1); return true;
      case 'F10': page.volume(1); return true;
      case 'PrintScreen': page.screenshot(); return true;
      default: return false;
    }
  };

  page.help = function () {
    $('recordings').hidden = true;
    $('help').hidden = !$('help').hidden;
  };

  page.showPaused = function (on) {
    $('paused').hidden = !on;
    $('b-pause').textContent = on ? '▶' : '❚❚';
  };

  // Volume in ten steps, kept for the next visit.
  var volumeStep = 5;
  try {
    var kept = Number(localStorage.getItem('gorvanta.volume'));
    if (localStorage.getItem('gorvanta.volume') !== null && kept >= 0 && kept <= 10) volumeStep = kept;
  } catch (err) { /* no storage: the default */ }
  page.volume = function (step) {
    volumeStep = Math.max(0, Math.min(10, volumeStep + step));
    try { localStorage.setItem('gorvanta.volume', String(volumeStep)); } catch (err) { /* not kept */ }
    if (gv) gv.setVolume(gv.loudest * volumeStep / 10);
    notice('Volume ' + volumeStep * 10 + ' %');
  };

  function stamp() {
    var d = new Date(), two = function (n) { return (n < 10 ? '0' : '') + n; };
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  function download(blob, name) {
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
  }

  // The game's own 320 x 200 frame (the canvas holds nothing else).
  page.screenshot = function () {
    var name = 'gorvanta-' + stamp() + '.png';
    $('screen').toBlob(function (blob) {
      if (!blob) return notice('No picture to save');
      download(blob, name);
      notice(name);
    }, 'image/png');
  };

  // ---- recordings -----------------------------------------------------------------

  // Every game played here, in a database of its own: {name, at, bytes}.
  function openRecordings(done) {
    try {
      var r = indexedDB.open('gorvanta-recordings', 1);
      r.onupgradeneeded = function () { r.result.createObjectStore('games', { keyPath: 'name' }); };
      r.onsuccess = function () { done(r.result); };
      r.onerror = function () { done(null); };
    } catch (err) {
      done(null);
    }
  }

  function allRecordings(done) {
    openRecordings(function (db) {
      if (!db) return done([]);
      var q = db.transaction('games', 'readonly').objectStore('games').getAll();
      q.onsuccess = function () { db.close(); done(q.result.sort(function (a, b) { return b.at - a.at; })); };
      q.onerror = function () { db.close(); done([]); };
    });
  }

  // Keeps a recording (replacing one of the same name); a new one then
  // leaves only the newest kKept.
  function keepRecording(entry, done, prune) {
    openRecordings(function (db) {
      if (!db) return done && done(false);
      var tx = db.transaction('games', 'readwrite');
      var store = tx.objectStore('games');
      store.put(entry);
      if (prune) {
        var q = store.getAll();
        q.onsuccess = function () {
          q.result.sort(function (a, b) { return b.at - a.at; }).slice(kKept).forEach(function (old) { store.delete(old.name); });
        };
      }
      tx.oncomplete = function () { db.close(); if (done) done(true); };
      tx.onabort = tx.onerror = function () { db.close(); if (done) done(false); };
    });
  }

  var game = null;
  // The program's recording grew by bytes (the header first, then chunks).
  page.recorded = function (bytes) {
    var first = !game;
    if (first) game = { name: 'gorvanta-' + stamp() + '.gvr', at: Date.now(), parts: [], size: 0 };
    game.parts.push(bytes);
    game.size += bytes.length;
    var whole = new Uint8Array(game.size), at = 0;
    game.parts.forEach(function (p) { whole.set(p, at); at += p.length; });
    game.parts = [whole];
    keepRecording({ name: game.name, at: game.at, bytes: whole }, null, first);
  };

  page.storedRecording = function (name, done) {
    openRecordings(function (db) {
      if (!db) return done(null, 'the browser keeps no recordings here');
      var q = db.transaction('games', 'readonly').objectStore('games').get(name);
      q.onsuccess = function () {
        db.close();
        if (q.result) done(q.result.bytes);
        else done(null, 'this browser keeps no recording of that name');
      };
      q.onerror = function () { db.close(); done(null, 'the browser\'s storage cannot be read'); };
    });
  };

  function play(name) {
    location.href = location.pathname + '?replay=' + encodeURIComponent('stored:' + name);
  }

  page.recordings = function () {
    var sheet = $('recordings');
    $('help').hidden = true;
    if (!sheet.hidden) return (sheet.hidden = true);
    var list = $('recording-list');
    list.textContent = '';
    allRecordings(function (games) {
      if (!games.length) list.textContent = 'None yet.';
      games.forEach(function (g) {
        var li = document.createElement('li');
        li.textContent = g.name + ' (' + kb(g.bytes.length) + ')';
        var get = document.createElement('button');
        get.type = 'button';
        get.textContent = 'Download';
        get.addEventListener('click', function () { download(new Blob([g.bytes], { type: 'application/octet-stream' }), g.name); });
        var again = document.createElement('button');
        again.type = 'button';
        again.textContent = 'Play';
        again.addEventListener('click', function () { play(g.name); });
        li.appendChild(get);
        li.appendChild(again);
        list.appendChild(li);
      });
      sheet.hidden = false;
    });
  };

  // A recording dropped on the page plays (kept with the others first).
  function dropped(e) {
    e.preventDefault();
    var file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (!file) return;
    if (!/\.gvr$/i.test(file.name)) return notice('Only a .gvr recording plays here');
    file.arrayBuffer().then(function (buffer) {
      var name = file.name;
      keepRecording({ name: name, at: Date.now(), bytes: new Uint8Array(buffer) }, function (ok) {
        if (ok) play(name);
        else notice('The browser cannot keep ' + name);
      }, true);
    });
  }

  // ---- network play ------------------------------------------------------------------

  // The invite beside the picture: the code, the link to this page that
  // joins the game (?join=CODE&relay=URL), and a button that copies it.
  var inviteLink = '';
  page.invite = function (code, relay) {
    inviteLink = location.origin + location.pathname + '?join=' + encodeURIComponent(code) + '&relay=' + encodeURIComponent(relay);
    $('invite-code').textContent = code;
    var a = $('invite-link');
    a.textContent = inviteLink;
    a.href = inviteLink;
    $('invite').hidden = false;
    showNet();
  };

  // A line about the network game: who is awaited, who plays ("" hides it).
  page.netLine = function (text) {
    $('net-line').textContent = text;
    if (text) showNet();
  };

  function showNet() {
    if (!$('net').hidden) return;
    $('net').hidden = false;
    page.layout();
    window.dispatchEvent(new Event('resize'));
  }

  function copyInvite() {
    if (!inviteLink) return;
    var done = function () { notice('Invite link copied'); };
    var byHand = function () {
      // Without the clipboard's interface: the old way, through a selection.
      var t = document.createElement('textarea');
      t.value = inviteLink;
      document.body.appendChild(t);
      t.select();
      var ok = false;
      try { ok = document.execCommand('copy'); } catch (err) { ok = false; }
      t.remove();
      if (ok) done();
      else notice('Select the link to copy it');
    };
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(inviteLink).then(done, byHand);
    else byHand();
  }

  // ---- the game attaches -----------------------------------------------------------------

  page.attach = function (g) {
    gv = g;
    gv.setVolume(gv.loudest * volumeStep / 10);
  };

  page.ended = function () {
    $('paused').hidden = true;
    game = null;
  };

  function wire() {
    buildKeys();
    $('again').addEventListener('click', function () {
      // After a parameter the page could not use: the plain page.
      if ($('again').dataset.plain) location.href = location.pathname;
      else location.reload();
    });
    $('b-full').addEventListener('click', function () { if (gv) gv.fullScreen(); });
    $('b-pause').addEventListener('click', function () { if (gv && !gv.ended) gv.setPaused(!gv.paused); });
    $('b-help').addEventListener('click', page.help);
    $('b-quieter').addEventListener('click', function () { page.volume(-1); });
    $('b-louder').addEventListener('click', function () { page.volume(1); });
    $('b-shot').addEventListener('click', page.screenshot);
    $('b-records').addEventListener('click', page.recordings);
    $('b-copy').addEventListener('click', copyInvite);
    // The copy button never keeps the keyboard from the game.
    $('b-copy').addEventListener('pointerdown', function (e) { e.preventDefault(); });
    $('b-keys').addEventListener('click', function () {
      keysShown = !keysShown;
      page.layout();
      window.dispatchEvent(new Event('resize'));
    });
    Array.prototype.forEach.call(document.querySelectorAll('.sheet .close'), function (b) {
      b.addEventListener('click', function () { b.parentNode.hidden = true; });
    });
    // The bar's buttons never keep the keyboard from the game.
    Array.prototype.forEach.call(document.querySelectorAll('#bar button'), function (b) {
      b.addEventListener('pointerdown', function (e) { e.preventDefault(); });
    });
    $('typing').addEventListener('beforeinput', typed);
    document.addEventListener('dragover', function (e) { e.preventDefault(); });
    document.addEventListener('drop', dropped);
    if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol))
      navigator.serviceWorker.register('sw.js').catch(function () { /* no offline copy */ });
  }
  wire();
  return page;
})();

var Module = { instantiateWasm: null, onAbort: null };
Module.instantiateWasm = function (imports, receive) { return GorvantaPage.instantiateWasm(imports, receive); };
Module.onAbort = function (what) {
  GorvantaPage.fail('The game stopped: ' + what + '. Reload the page to start again.');
};
