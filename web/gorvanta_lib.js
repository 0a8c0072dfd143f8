// The page's side of the browser host (src/page/web_host.cpp): the
// canvas, the keyboard and mouse, the speaker on Web Audio, the settings
// file in IndexedDB, and the page's own figures (window.gorvanta).
// Linked with --js-library; the calls marked "waits" suspend the program
// (Asyncify) and wake it once the browser has done its part.

mergeInto(LibraryManager.library, {
  $GV__deps: ['$callUserCallback'],
  $GV__postset: 'GV.setUp();',
  $GV: {
    // How far ahead of the audio clock a speaker change is scheduled, and
    // the loudness of the square wave (a little under -20 dB).
    latency: 0.05,
    volume: 0.08,
    keys: [],
    sides: {},
    breakPending: false,
    mouse: { seen: false, x: 0, y: 0, buttons: 0 },
    // Every change of the buttons held, in order, until the program takes
    // it (the program shows each for one look: a tap is never lost).
    buttonChanges: [],
    // Paused by the player (Pause, the pause button) or by a hidden tab.
    paused: false,
    onUnpause: null,
    // The recording of the game being played, kept in the browser.
    record: null,
    resumedAt: 0,
    hz: 0,
    audio: null,
    hidden: false,
    ended: false,
    nextTurn: null,
    stats: null,

    setUp: function () {
      var stats = {
        started: performance.now(), firstPresent: 0, presents: 0, idle: 0, tick: 0,
        busyMs: 0, yields: 0, marks: [], exitCode: null, idleHooks: [], streak: 0, lastIdleTick: -10,
        soundChanges: 0, soundResyncs: 0, sleeps: 0,
      };
      GV.stats = stats;
      GV.resumedAt = stats.started;
      window.gorvanta = {
        stats: stats,
        // The page's controls (web/gorvanta_page.js): pause, volume, ...
        page: window.GorvantaPage || null,
        // Key presses the program has not taken yet.
        keysQueued: function () { return GV.keys.length; },
        // The game's screen and colour table as they are now (for tests).
        snapshot: function () {
          return {
            vram: HEAPU8.slice(GV.vram, GV.vram + 65536),
            colours: HEAPU8.slice(GV.colours, GV.colours + 768),
          };
        },
      };
      GV.area = document.getElementById('area');
      GV.canvas = document.getElementById('screen');
      GV.text = document.getElementById('text');
      GV.ctx = GV.canvas.getContext('2d', { alpha: false });
      GV.image = GV.ctx.createImageData(320, 200);
      // A turn of the browser without a timer's 4 ms clamp.
      var channel = new MessageChannel();
      channel.port1.onmessage = function () {
        var f = GV.nextTurn;
        GV.nextTurn = null;
        if (f) f();
      };
      GV.turnPort = channel.port2;

      var fit = function () {
        // The picture at 4:3 (pixels 1.2 times as tall as wide), as large
        // as the tab allows, centred.
        var w = GV.area.clientWidth, h = GV.area.clientHeight;
        var pw = w, ph = Math.floor(w * 3 / 4);
        if (w * 3 >= h * 4) { ph = h; pw = Math.floor(h * 4 / 3); }
        pw = Math.max(pw, 1); ph = Math.max(ph, 1);
        var s = GV.canvas.style;
        s.width = pw + 'px'; s.height = ph + 'px';
        s.left = Math.floor((w - pw) / 2) + 'px'; s.top = Math.floor((h - ph) / 2) + 'px';
      };
      window.addEventListener('resize', fit);
      fit();

      window.addEventListener('keydown', GV.onKeyDown, true);
      window.addEventListener('keyup', GV.onKeyUp, true);
      window.addEventListener('blur', function () { GV.sides = {}; GV.setButtons(0); });
      // The mouse, a finger and a pen alike: a touch is a press of the left
      // button at the touch point, held while the finger is down.
      var pointer = function (e) {
        var r = GV.area.getBoundingClientRect();
        GV.mouse.seen = true;
        GV.mouse.x = e.clientX - r.left;
        GV.mouse.y = e.clientY - r.top;
        GV.mouse.w = r.width;
        GV.mouse.h = r.height;
      };
      // The page's own boxes over the area (help, recordings, the end) are
      // not the game's.
      var ours = function (e) { return e.target !== GV.area && e.target !== GV.canvas && e.target !== GV.text; };
      var down = function (e) {
        if (ours(e)) return;
        pointer(e);
        GV.startAudio();
        // The game's frame takes the keyboard, inside a frame of another page too.
        window.focus();
        if (document.activeElement && document.activeElement !== document.body && document.activeElement.blur &&
            !(GV.page && GV.page.keepsFocus(document.activeElement))) document.activeElement.blur();
        if (GV.area.setPointerCapture) {
          try { GV.area.setPointerCapture(e.pointerId); } catch (err) { /* a pointer gone already */ }
        }
        var bit = e.pointerType === 'mouse' ? (e.button === 2 ? 2 : e.button === 1 ? 4 : 1) : 1;
        GV.setButtons(GV.mouse.buttons | bit);
        if (e.pointerType !== 'mouse') e.preventDefault();
      };
      var up = function (e) {
        pointer(e);
        var bit = e.pointerType === 'mouse' ? (e.button === 2 ? 2 : e.button === 1 ? 4 : 1) : 1;
        GV.setButtons(e.type === 'pointercancel' ? 0 : GV.mouse.buttons & ~bit);
      };
      GV.area.addEventListener('pointermove', function (e) {
        pointer(e);
        // A button pressed or released while another is held.
        if (e.pointerType === 'mouse' && (e.buttons & 7) !== GV.mouse.buttons && e.buttons !== undefined)
          GV.setButtons(e.buttons & 7);
      });
      GV.area.addEventListener('pointerdown', down);
      GV.area.addEventListener('pointerup', up);
      GV.area.addEventListener('pointercancel', up);
      GV.area.addEventListener('contextmenu', function (e) { e.preventDefault(); });
      // A double click or a double tap is two clicks for the game, never full screen.
      GV.area.addEventListener('dblclick', function (e) { e.preventDefault(); });
      document.addEventListener('visibilitychange', GV.onVisibility);
      // Whatever the game could see ends a sleep (gv_sleep).
      ['keydown', 'pointerdown', 'pointerup', 'pointermove', 'mousedown', 'mouseup', 'mousemove'].forEach(function (type) {
        window.addEventListener(type, GV.rouse, true);
      });
      document.addEventListener('visibilitychange', GV.rouse);
      GV.page = window.GorvantaPage || null;
      if (GV.page) GV.page.attach(GV);
    },

    // A sleeping program wakes in a turn of its own, after the event's
    // handlers have taken what it brought.
    sleeper: null,
    sleepTimer: 0,
    rouse: function () {
      var go = GV.sleeper;
      if (!go) return;
      GV.sleeper = null;
      clearTimeout(GV.sleepTimer);
      GV.nextTurn = go;
      GV.turnPort.postMessage(0);
    },

    // The buttons held now: queued for the program, which shows each change
    // to the game for one look.
    setButtons: function (b) {
      if (b === GV.mouse.buttons) return;
      GV.mouse.buttons = b;
      if (GV.buttonChanges.length < 64) GV.buttonChanges.push(b);
      else GV.buttonChanges[GV.buttonChanges.length - 1] = b;
    },

    // A key for the game, as from the keyboard (the touch keys, the phone's
    // keyboard): KeyboardEvent.code, .key and the modifiers (keys.h).
    pushKey: function (code, key, modifiers) {
      GV.startAudio();
      if (GV.ended) return;
      if (GV.keys.length < 64) GV.keys.push([code, key, modifiers]);
      GV.rouse();
    },

    setPaused: function (on) {
      on = !!on;
      var was = GV.paused || GV.hidden;
      GV.paused = on;
      GV.quietWhilePaused();
      if (was && !(GV.paused || GV.hidden)) GV.goOn();
      if (GV.page) GV.page.showPaused(GV.paused);
    },

    goOn: function () {
      var f = GV.onUnpause;
      GV.onUnpause = null;
      if (f) f();
    },

    // Paused or hidden: the sound stops with the game's clock.
    quietWhilePaused: function () {
      var a = GV.audio;
      if (!a) return;
      if (GV.paused || GV.hidden) {
        a.gain.gain.cancelScheduledValues(0);
        a.gain.gain.setValueAtTime(0, a.ctx.currentTime);
        a.ctx.suspend().catch(function () {});
      } else {
        a.epoch = -1;
        a.ctx.resume().then(function () {
          if (GV.audio && !GV.hidden && !GV.paused) GV.sound(GV.hz, a.ctx.currentTime);
        }, function () {});
      }
    },

    // Loudness: 0 to 1 of the square wave's full level.
    setVolume: function (v) {
      GV.volume = Math.max(0, Math.min(GV.loudest, v));
      if (GV.audio && !GV.paused && !GV.hidden) GV.sound(GV.hz, GV.audio.ctx.currentTime);
    },
    loudest: 0.16,

    fullScreen: function () {
      if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
      else if (GV.area.requestFullscreen) GV.area.requestFullscreen().catch(function () {});
    },

    // Which side of Shift, Ctrl and Alt is held: KeyboardEvent.code of the
    // modifier keys pressed and not yet released.
    modifiers: function (e) {
      var s = GV.sides, m = 0;
      if (s.ShiftLeft) m |= 1;
      if (s.ShiftRight) m |= 2;
      if (!(m & 3) && e.shiftKey) m |= 1;
      if (s.ControlLeft) m |= 4;
      if (s.ControlRight) m |= 8;
      if (!(m & 12) && e.ctrlKey) m |= 4;
      if (s.AltLeft) m |= 16;
      if (s.AltRight) m |= 32;
      if (!(m & 48) && e.altKey) m |= 16;
      if (e.getModifierState && e.getModifierState('AltGraph')) m |= 64;
      return m;
    },

    // Keys the browser keeps: its own tab and window commands, full screen
    // and the developer tools.
    browserKeeps: function (e) {
      if (e.metaKey || e.key === 'F12') return true;
      if (e.ctrlKey && !e.altKey) {
        var c = e.code;
        return c === 'KeyR' || c === 'KeyW' || c === 'KeyT' || c === 'KeyN' || c === 'KeyQ' || c === 'KeyL' ||
          c === 'Tab' || c === 'PageUp' || c === 'PageDown' || c === 'F5';
      }
      return false;
    },

    onKeyDown: function (e) {
      if (/^(Shift|Control|Alt)(Left|Right)$/.test(e.code)) GV.sides[e.code] = true;
      GV.startAudio();
      if (GV.ended) return;
      // The page's own controls (a text field of its own, its dialogs).
      if (GV.page && GV.page.ownsKey(e)) return;
      if (e.code === 'Pause' || e.key === 'Pause' || e.key === 'Cancel') {
        // Ctrl+Pause is Ctrl-Break; Pause alone pauses the game.
        if (e.ctrlKey) GV.breakPending = true;
        else if (!e.repeat) GV.setPaused(!GV.paused);
        if (GV.breakPending && GV.paused) GV.setPaused(false);
        e.preventDefault();
        return;
      }
      if ((e.altKey && e.key === 'Enter') || e.key === 'F11') {
        if (!e.repeat) GV.fullScreen();
        e.preventDefault();
        return;
      }
      if (GV.page && !e.ctrlKey && !e.altKey && GV.page.windowKey(e)) {
        e.preventDefault();
        return;
      }
      if (GV.browserKeeps(e)) return;
      e.preventDefault();
      if (e.isComposing || /^(Shift|Control|Alt|AltGraph|Meta|CapsLock|NumLock|ScrollLock|Dead|Unidentified)$/.test(e.key)) return;
      // A held key repeats into the BIOS buffer, which drops what it cannot hold.
      if (GV.keys.length < 64) GV.keys.push([e.code, e.key, GV.modifiers(e)]);
    },

    onKeyUp: function (e) {
      if (GV.sides[e.code]) delete GV.sides[e.code];
    },

    // Web Audio may only start with the player's first key or click.
    startAudio: function () {
      if (GV.audio || GV.ended) return;
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      try {
        var ctx = new Ctx();
        var osc = ctx.createOscillator();
        var gain = ctx.createGain();
        osc.type = 'square';
        gain.gain.value = 0;
        osc.connect(gain);
        gain.connect(ctx.destination);
        osc.start();
        GV.audio = { ctx: ctx, osc: osc, gain: gain, offset: 0, epoch: -1 };
        GV.sound(GV.hz, ctx.currentTime);
      } catch (err) {
        GV.audio = null;
      }
    },

    // The speaker at audio time t: a square wave of hz, or quiet. Above
    // what anybody hears the speaker is taken as quiet, as in the window.
    sound: function (hz, t) {
      var a = GV.audio;
      var on = hz > 18 && hz <= 20000;
      if (on) a.osc.frequency.setValueAtTime(hz, t);
      a.gain.gain.setValueAtTime(on ? GV.volume : 0, t);
    },

    onVisibility: function () {
      // A hidden tab pauses the game and is silent.
      var was = GV.paused || GV.hidden;
      GV.hidden = document.visibilityState === 'hidden';
      GV.quietWhilePaused();
      if (was && !(GV.paused || GV.hidden)) GV.goOn();
    },

    // The program stops for the browser: fold the time it ran into the
    // figures, and wake it through wake(value) later.
    suspend: function () {
      var now = performance.now();
      GV.stats.busyMs += now - GV.resumedAt;
      GV.stats.yields++;
    },
    wake: function (wakeUp, value) {
      GV.resumedAt = performance.now();
      callUserCallback(function () { wakeUp(value); });
    },

    // A recording's download ends with a reason when nothing comes for this
    // long (no answer, a stalled body) or when it outgrows any recording.
    loadQuietMs: 15000,
    loadLimit: 64 * 1024 * 1024,

    // Fetches a recording: done(bytes) or done(null, reason). "stored:NAME"
    // is one of the page's own recordings.
    load: function (address, done) {
      if (/^stored:/.test(address)) {
        if (GV.page) GV.page.storedRecording(address.slice(7), done);
        else done(null, 'the browser keeps no recordings here');
        return;
      }
      var ctl = typeof AbortController === 'function' ? new AbortController() : null;
      var reason = '';
      var timer = 0;
      var stop = function (why) {
        if (!reason) reason = why;
        if (ctl) ctl.abort();
      };
      var arm = function () {
        clearTimeout(timer);
        timer = setTimeout(function () { stop('nothing came for ' + GV.loadQuietMs / 1000 + ' seconds'); }, GV.loadQuietMs);
      };
      var mb = function (n) { return (n / 1048576).toFixed(0) + ' MB'; };
      arm();
      fetch(address, ctl ? { signal: ctl.signal } : {}).then(function (r) {
        if (!r.ok) throw new Error('the server answers ' + r.status + (r.statusText ? ' ' + r.statusText : ''));
        var size = Number(r.headers.get('Content-Length')) || 0;
        if (size > GV.loadLimit) {
          stop('it is ' + mb(size) + ', more than a recording can be (' + mb(GV.loadLimit) + ')');
          throw new Error(reason);
        }
        var parts = [], total = 0;
        var reader = r.body.getReader();
        var step = function () {
          return reader.read().then(function (x) {
            if (x.done) {
              var data = new Uint8Array(total), at = 0;
              for (var i = 0; i < parts.length; ++i) { data.set(parts[i], at); at += parts[i].length; }
              return data;
            }
            total += x.value.length;
            if (total > GV.loadLimit) {
              stop('more than ' + mb(GV.loadLimit) + ' came, more than a recording can be');
              throw new Error(reason);
            }
            parts.push(x.value);
            arm();
            if (GV.page) GV.page.loading('the recording', total, size);
            return step();
          });
        };
        return step();
      }).then(function (data) {
        clearTimeout(timer);
        if (GV.page) GV.page.loading(null);
        done(data);
      }, function (err) {
        clearTimeout(timer);
        if (GV.page) GV.page.loading(null);
        var why = reason || (err && err.message) || String(err);
        if (/Failed to fetch|NetworkError|Load failed/.test(why)) why = 'the address does not answer (a network error)';
        done(null, why + '. Check the address, then start again.');
      });
    },

    openFiles: function (done) {
      try {
        var request = indexedDB.open('gorvanta', 1);
        request.onupgradeneeded = function () { request.result.createObjectStore('files'); };
        request.onsuccess = function () { done(request.result); };
        request.onerror = function () { done(null); };
      } catch (err) {
        done(null);
      }
    },
  },

  gv_now: function () { return performance.now(); },

  gv_yield__deps: ['$GV'],
  gv_yield: function (ms, tick) {
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      GV.stats.tick = tick;
      var go = function () { GV.wake(wakeUp, 0); };
      if (ms > 0) {
        setTimeout(go, ms);
      } else {
        GV.nextTurn = go;
        GV.turnPort.postMessage(0);
      }
    });
  },

  gv_sleep__deps: ['$GV'],
  gv_sleep: function (ms, tick) {
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      GV.stats.tick = tick;
      if (GV.hidden) {
        // A hidden tab's timers run late: the page's usual pace handles it.
        GV.nextTurn = function () { GV.wake(wakeUp, 0); };
        GV.turnPort.postMessage(0);
        return;
      }
      GV.stats.sleeps++;
      var go = function () { GV.wake(wakeUp, 1); };
      GV.sleeper = go;
      GV.sleepTimer = setTimeout(function () {
        if (GV.sleeper !== go) return;
        GV.sleeper = null;
        go();
      }, ms);
    });
  },

  gv_present__deps: ['$GV'],
  gv_present: function (rgba) {
    GV.image.data.set(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4));
    GV.ctx.putImageData(GV.image, 0, 0);
    var s = GV.stats;
    if (!s.presents) s.firstPresent = performance.now();
    s.presents++;
  },

  gv_next_key__deps: ['$GV'],
  gv_next_key: function (code, codeSize, key, keySize) {
    if (!GV.keys.length) return -1;
    var k = GV.keys.shift();
    stringToUTF8(k[0], code, codeSize);
    stringToUTF8(k[1], key, keySize);
    return k[2];
  },

  gv_take_break__deps: ['$GV'],
  gv_take_break: function () {
    if (!GV.breakPending) return 0;
    GV.breakPending = false;
    return 1;
  },

  gv_mouse__deps: ['$GV'],
  gv_mouse: function (out) {
    var m = GV.mouse;
    if (!m.seen) return -1;
    HEAP32[out >> 2] = Math.floor(m.x);
    HEAP32[(out >> 2) + 1] = Math.floor(m.y);
    HEAP32[(out >> 2) + 2] = Math.round(m.w);
    HEAP32[(out >> 2) + 3] = Math.round(m.h);
    return m.buttons;
  },

  gv_speaker__deps: ['$GV'],
  gv_speaker: function (hz, realMs, epoch) {
    GV.hz = hz;
    var a = GV.audio;
    if (!a || GV.hidden || GV.paused || GV.ended) return;
    var now = a.ctx.currentTime;
    var t = realMs / 1000 + a.offset;
    // The mapping from the page's clock to the audio clock is set once and
    // kept, so that every change keeps its place relative to the others;
    // it is set afresh when the page's clock let time go or the two clocks
    // have drifted apart.
    GV.stats.soundChanges++;
    if (epoch !== a.epoch || t < now || t > now + 4 * GV.latency) {
      if (a.epoch !== -1) GV.stats.soundResyncs++;
      a.epoch = epoch;
      a.offset = now + GV.latency - performance.now() / 1000;
      t = Math.max(now, realMs / 1000 + a.offset);
    }
    GV.sound(hz, t);
  },

  gv_text_mode__deps: ['$GV'],
  gv_text_mode: function (on) {
    GV.canvas.style.display = on ? 'none' : 'block';
    GV.text.style.display = on ? 'block' : 'none';
    if (on) GV.text.textContent = '';
  },

  gv_text_raw__deps: ['$GV'],
  gv_text_raw: function (utf8) {
    GV.text.textContent += UTF8ToString(utf8);
  },

  gv_text_field__deps: ['$GV'],
  gv_text_field: function (typing) {
    if (GV.page) GV.page.textField(!!typing);
  },

  gv_text__deps: ['$GV'],
  gv_text: function (utf8) {
    GV.text.textContent += UTF8ToString(utf8);
  },

  gv_config_read__deps: ['$GV'],
  gv_config_read: function (bytes, max) {
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      GV.openFiles(function (db) {
        if (!db) return GV.wake(wakeUp, -1);
        try {
          var q = db.transaction('files', 'readonly').objectStore('files').get('GORVANTA.CFG');
          q.onsuccess = function () {
            var v = q.result;
            db.close();
            if (!(v instanceof Uint8Array)) return GV.wake(wakeUp, -1);
            var n = Math.min(v.length, max);
            HEAPU8.set(v.subarray(0, n), bytes);
            GV.wake(wakeUp, n);
          };
          q.onerror = function () { db.close(); GV.wake(wakeUp, -1); };
        } catch (err) {
          db.close();
          GV.wake(wakeUp, -1);
        }
      });
    });
  },

  gv_config_save__deps: ['$GV'],
  gv_config_save: function (bytes, size) {
    var copy = HEAPU8.slice(bytes, bytes + size);
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      GV.openFiles(function (db) {
        if (!db) return GV.wake(wakeUp, 0);
        try {
          // A transaction is written whole or not at all.
          var tx = db.transaction('files', 'readwrite');
          tx.objectStore('files').put(copy, 'GORVANTA.CFG');
          tx.oncomplete = function () { db.close(); GV.wake(wakeUp, 1); };
          tx.onabort = tx.onerror = function () { db.close(); GV.wake(wakeUp, 0); };
        } catch (err) {
          db.close();
          GV.wake(wakeUp, 0);
        }
      });
    });
  },

  gv_fetch__deps: ['$GV', 'malloc'],
  gv_fetch: function (url, out, error, errorSize) {
    var address = UTF8ToString(url);
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      GV.load(address, function (data, why) {
        if (!data) {
          stringToUTF8(why, error, errorSize);
          return GV.wake(wakeUp, -1);
        }
        var p = _malloc(Math.max(data.length, 1));
        if (!p) {
          stringToUTF8('not enough memory for ' + data.length + ' bytes', error, errorSize);
          return GV.wake(wakeUp, -1);
        }
        HEAPU8.set(data, p);
        HEAP32[out >> 2] = p;
        GV.wake(wakeUp, data.length);
      });
    });
  },

  gv_record__deps: ['$GV'],
  gv_record: function (bytes, size) {
    if (GV.page) GV.page.recorded(HEAPU8.slice(bytes, bytes + size));
  },

  gv_next_buttons__deps: ['$GV'],
  gv_next_buttons: function () {
    return GV.buttonChanges.length ? GV.buttonChanges.shift() : -1;
  },

  gv_paused__deps: ['$GV'],
  gv_paused: function () { return GV.paused || GV.hidden ? 1 : 0; },

  gv_wait_unpaused__deps: ['$GV'],
  gv_wait_unpaused: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      GV.onUnpause = function () { GV.wake(wakeUp, 0); };
      // Unpaused in the meantime.
      if (!(GV.paused || GV.hidden)) GV.goOn();
    });
  },

  gv_frame_source__deps: ['$GV'],
  gv_frame_source: function (vram, colours) {
    GV.vram = vram;
    GV.colours = colours;
  },

  gv_idle__deps: ['$GV'],
  gv_idle: function () {
    var s = GV.stats;
    s.idle++;
    // Idle points in consecutive retraces: a dialog waiting for input.
    s.streak = s.tick - s.lastIdleTick <= 1 ? s.streak + 1 : 0;
    s.lastIdleTick = s.tick;
    for (var i = 0; i < s.idleHooks.length; ++i) s.idleHooks[i](s.idle);
  },

  gv_mark__deps: ['$GV'],
  gv_mark: function (kind, virtualMs) {
    GV.stats.marks.push({ kind: kind ? 'turn' : 'round', virtualMs: virtualMs, realMs: performance.now() });
  },

  gv_exit__deps: ['$GV'],
  gv_exit: function (code) {
    GV.ended = true;
    GV.stats.exitCode = code;
    GV.stats.busyMs += performance.now() - GV.resumedAt;
    if (GV.audio) GV.audio.ctx.close().catch(function () {});
    // A network game's connections end once what was sent is out.
    if (GV.netEnd) GV.netEnd();
    GV.audio = null;
    var ended = document.getElementById('ended');
    if (ended) ended.style.display = 'block';
    // A parameter the page could not use: starting again starts the plain page.
    if (code === 2) document.getElementById('again').dataset.plain = '1';
    if (GV.page) GV.page.ended(code);
    GV.text.style.display = 'block';
    GV.canvas.style.display = 'none';
  },

  gv_query: function (name, out, size) {
    var v = new URLSearchParams(location.search).get(UTF8ToString(name));
    if (v === null) return -1;
    var n = lengthBytesUTF8(v);
    if (out && size > n) stringToUTF8(v, out, size);
    return n;
  },

  gv_time_of_day: function () {
    var d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 + Math.floor(d.getMilliseconds() / 10);
  },
});
