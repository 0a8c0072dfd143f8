// The page's network play (src/page/browser_socket.cpp): the browser's own
// WebSocket, to a room at a relay. What comes is queued here, in order, and
// the program takes it during the game's waits; a program waiting for the
// network sleeps until something comes. The invite link is shown beside
// the picture (web/gorvanta_page.js).
// Linked with --js-library after web/gorvanta_lib.js.

mergeInto(LibraryManager.library, {
  $NET__deps: ['$GV'],
  $NET: {
    sockets: {},
    count: 0,
    // The program sleeping in gv_ws_wait, and its timer.
    waiter: null,
    timer: 0,

    // Something came: a program waiting for the network wakes in a turn of
    // its own, and so does one sleeping for input (a guest's key for the host).
    news: function () {
      var go = NET.waiter;
      if (go) {
        NET.waiter = null;
        clearTimeout(NET.timer);
        GV.nextTurn = go;
        GV.turnPort.postMessage(0);
      }
      GV.rouse();
    },

    pending: function () {
      for (var id in NET.sockets) if (NET.sockets[id].events.length) return true;
      return false;
    },

    // The game has ended here: each WebSocket ends once what was sent is out
    // (the host's farewells reach its guests).
    endAll: function () {
      var kLongest = 5000, started = performance.now();
      var step = function () {
        var left = 0;
        for (var id in NET.sockets) {
          var ws = NET.sockets[id].ws;
          if (!ws || ws.readyState !== 1) continue;
          if (ws.bufferedAmount > 0 && performance.now() - started < kLongest) left++;
          else ws.close(1000);
        }
        if (left) setTimeout(step, 50);
      };
      step();
    },
  },

  gv_ws_open__deps: ['$NET'],
  gv_ws_open: function (url, protocol) {
    var id = ++NET.count;
    var s = { ws: null, events: [] };
    NET.sockets[id] = s;
    var push = function (e) {
      if (NET.sockets[id] !== s) return;
      s.events.push(e);
      NET.news();
    };
    try {
      s.ws = new WebSocket(UTF8ToString(url), UTF8ToString(protocol));
    } catch (err) {
      // An address the browser refuses (a page's policy, a bad URL).
      push({ kind: 2, status: 1006, reason: '' });
      return id;
    }
    s.ws.binaryType = 'arraybuffer';
    s.ws.onopen = function () { push({ kind: 0 }); };
    s.ws.onmessage = function (e) {
      var text = typeof e.data === 'string';
      push({ kind: 1, text: text, data: text ? new Uint8Array(0) : new Uint8Array(e.data) });
    };
    s.ws.onclose = function (e) { push({ kind: 2, status: e.code, reason: e.reason || '' }); };
    if (!GV.netEnd) GV.netEnd = NET.endAll;
    return id;
  },

  gv_ws_peek__deps: ['$NET'],
  gv_ws_peek: function (id, info) {
    var s = NET.sockets[id];
    var e = s && s.events[0];
    if (!e) return -1;
    if (e.kind === 1) {
      HEAP32[info >> 2] = e.data.length;
      HEAP32[(info >> 2) + 1] = e.text ? 1 : 0;
    } else if (e.kind === 2) {
      HEAP32[info >> 2] = e.status;
      HEAP32[(info >> 2) + 1] = lengthBytesUTF8(e.reason);
    }
    return e.kind;
  },

  gv_ws_take__deps: ['$NET'],
  gv_ws_take: function (id, bytes, size) {
    var s = NET.sockets[id];
    var e = s && s.events.shift();
    if (!e || !bytes || size <= 0) return;
    if (e.kind === 1) HEAPU8.set(e.data.subarray(0, size), bytes);
    else if (e.kind === 2) stringToUTF8(e.reason, bytes, size + 1);
  },

  gv_ws_send__deps: ['$NET'],
  gv_ws_send: function (id, bytes, size) {
    var s = NET.sockets[id];
    if (s && s.ws && s.ws.readyState === 1) s.ws.send(HEAPU8.slice(bytes, bytes + size));
  },

  gv_ws_close__deps: ['$NET'],
  gv_ws_close: function (id, status) {
    var s = NET.sockets[id];
    // A browser ends a connection with 1000 or a status of its own (3000 up).
    if (s && s.ws && s.ws.readyState < 2) s.ws.close(1000, status === 1000 ? '' : 'a bad frame');
  },

  gv_ws_free__deps: ['$NET'],
  gv_ws_free: function (id) {
    var s = NET.sockets[id];
    delete NET.sockets[id];
    if (s && s.ws && s.ws.readyState < 2) s.ws.close(1000);
  },

  gv_ws_wait__deps: ['$NET'],
  gv_ws_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      GV.suspend();
      var go = function () { GV.wake(wakeUp, 0); };
      if (NET.pending() || ms <= 0) {
        GV.nextTurn = go;
        GV.turnPort.postMessage(0);
        return;
      }
      NET.waiter = go;
      NET.timer = setTimeout(function () {
        if (NET.waiter !== go) return;
        NET.waiter = null;
        go();
      }, ms);
    });
  },

  // The invite beside the picture: the game's code and its relay; the link
  // is this page's own address with ?join=CODE&relay=URL.
  gv_invite__deps: ['$GV'],
  gv_invite: function (code, relay) {
    if (GV.page) GV.page.invite(UTF8ToString(code), UTF8ToString(relay));
  },

  // A line about the network game beside the picture ("" for none).
  gv_net_line__deps: ['$GV'],
  gv_net_line: function (text) {
    if (GV.page) GV.page.netLine(UTF8ToString(text));
  },
});
