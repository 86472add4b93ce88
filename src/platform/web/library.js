// The page's side of the browser platform: the canvas, keys, gamepads and
// the touch pad, Web Audio, the start overlay, the error dialogs and the
// page's storage. The game calls the kv_ functions; the page calls the
// game's exported kv_ functions back. The page's own settings (sound) are
// in KV.settings, one place that reads, checks and saves them.
mergeInto(LibraryManager.library, {
  $KV__deps: ['$KVStore'],
  $KV: {
    width: 640,
    height: 480,
    // Virtual-key codes by KeyboardEvent.code: keys count by position.
    codes: (function () {
      var map = {};
      var i;
      for (i = 0; i < 26; i++) map['Key' + String.fromCharCode(65 + i)] = 0x41 + i;
      for (i = 0; i < 10; i++) {
        map['Digit' + i] = 0x30 + i;
        map['Numpad' + i] = 0x60 + i;  // whatever NumLock says
      }
      for (i = 1; i <= 12; i++) map['F' + i] = 0x6f + i;
      var named = {
        Enter: 0x0d, NumpadEnter: 0x0d, Escape: 0x1b, Space: 0x20, Tab: 0x09, Backspace: 0x08,
        ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
        ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11, AltLeft: 0x12, AltRight: 0x12,
        Insert: 0x2d, Delete: 0x2e, Home: 0x24, End: 0x23, PageUp: 0x21, PageDown: 0x22,
        NumpadMultiply: 0x6a, NumpadAdd: 0x6b, NumpadSubtract: 0x6d, NumpadDecimal: 0x6e, NumpadDivide: 0x6f
      };
      for (var k in named) map[k] = named[k];
      return map;
    })(),
    // Keys the page must not act on itself: scrolling, help, history.
    kept: {
      ArrowLeft: 1, ArrowUp: 1, ArrowRight: 1, ArrowDown: 1, Space: 1, Enter: 1, NumpadEnter: 1, F1: 1, F2: 1,
      Numpad2: 1, Numpad4: 1, Numpad6: 1, Numpad8: 1, AltLeft: 1, AltRight: 1
    },
    started: false,
    ended: false,
    focused: true,
    gameFull: false,
    frames: 0,
    voices: 0,  // cue voices started
    firstFrameAt: null,
    imageData: null,
    imagePtr: 0,
    imageBuffer: null,
    audio: null,
    cueOut: null,
    cues: [],
    music: { buffer: null, source: null, gain: null, pos: 0, playing: false, startedAt: 0 },
    dialogs: [],
    dialogShown: false,
    el: function (id) { return document.getElementById(id); },

    init: function () {
      KV.canvas = KV.el('kv-screen');
      KV.ctx = KV.canvas.getContext('2d', { alpha: false });
      KV.ctx.fillStyle = '#000';
      KV.ctx.fillRect(0, 0, KV.width, KV.height);
      window.addEventListener('keydown', KV.onKey, true);
      window.addEventListener('keyup', KV.onKey, true);
      window.addEventListener('blur', function () { KV.focusChanged(false); });
      window.addEventListener('focus', function () { KV.focusChanged(true); });
      document.addEventListener('visibilitychange', function () {
        Module['_kv_visibility'](document.hidden ? 0 : 1);
      });
      window.addEventListener('pagehide', function () { Module['_kv_quit'](); });
      // Back from the browser's history with the page kept: the program
      // ended when the page was left, so it starts afresh.
      window.addEventListener('pageshow', function (e) { if (e.persisted) KV.restart(false); });
      window.addEventListener('resize', KV.fit);
      // The space can change without the window (the bar's line wraps when
      // a sign or a button comes up): the picture follows its stage.
      if (window.ResizeObserver) new ResizeObserver(KV.fit).observe(KV.el('kv-stage'));
      document.addEventListener('fullscreenchange', function () {
        KV.fit();
        if (!document.fullscreenElement && KV.gameFull) Module['_kv_left_full_screen']();
      });
      var start = KV.el('kv-start');
      start.textContent = 'click or press a key to start';
      start.addEventListener('click', KV.start);
      KV.el('kv-ended').addEventListener('click', function () { KV.restart(true); });
      KV.el('kv-ranking-link').href = KV.rankingAddress();
      KV.initNameForm();
      KV.el('kv-full-screen').addEventListener('click', function (e) {
        e.preventDefault();
        e.currentTarget.blur();  // Space and Enter are the game's keys
        Module['_kv_switch_display']();
      });
      KV.el('kv-error-ok').addEventListener('click', KV.closeDialog);
      KV.el('kv-error').addEventListener('cancel', function (e) { e.preventDefault(); KV.closeDialog(); });
      KV.initTouch();
      KV.el('kv-replays-button').addEventListener('click', function (e) {
        e.preventDefault();
        var panel = KV.el('kv-replays');
        panel.hidden = !panel.hidden;
        e.currentTarget.blur();
      });
      KV.showReplays();
      KV.settings.load();
      var AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (AudioContextClass) {
        try {
          KV.audio = new AudioContextClass();
          KV.cueOut = KV.audio.createGain();
          KV.cueOut.connect(KV.audio.destination);
          KV.musicOut = KV.audio.createGain();
          KV.musicOut.connect(KV.audio.destination);
          KV.loadTune();
        } catch (e) {
          KV.audio = null;
        }
      }
      if (/[?&]bench\b/.test(window.location.search)) KV.costs = {};
      KV.initSoundControls();
      KV.fit();
      window.kirruvat = KV;  // the page's tests read frames and times here
    },

    // Browsers open the sound only from a click or a key.
    start: function () {
      if (KV.started || KV.ended) return;
      KV.started = true;
      KV.el('kv-start').hidden = true;
      if (KV.audio && KV.audio.state !== 'running') KV.audio.resume();
      Module['_kv_start']();
    },

    // A new program after the last one ended, the page kept: from a key
    // or click (which also passes the start overlay), or from the
    // browser's history (which shows the overlay again).
    restart: function (started) {
      if (!KV.ended) return;
      KV.ended = false;
      KV.started = !!started;
      KV.el('kv-ended').hidden = true;
      KV.el('kv-start').hidden = KV.started;
      KV.el('kv-submit').hidden = true;
      KV.music.pos = 0;
      KV.music.playing = false;
      if (KV.started && KV.audio && KV.audio.state !== 'running') KV.audio.resume();
      Module['_kv_restart'](KV.started ? 1 : 0);
    },

    // The page lost the focus: the game is deactivated as on the desktop,
    // and a sign beside the picture says why it stands still.
    focusChanged: function (focused) {
      KV.focused = focused;
      KV.el('kv-paused').hidden = focused || !KV.started || KV.ended;
      Module['_kv_focus'](focused ? 1 : 0);
    },

    // The ranking that serves the page (it is served at /play/ below it).
    rankingAddress: function () {
      return new URL('../', window.location.href).href;
    },

    onKey: function (e) {
      if (KV.dialogShown) return;  // the dialog's own button takes Enter
      // What is typed into the page's own fields is not the game's.
      var t = e.target;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT')) return;
      var down = e.type === 'keydown';
      if (KV.ended) {
        if (down && !e.repeat && e.code !== 'Escape' && !e.altKey && !e.ctrlKey && !e.metaKey) {
          e.preventDefault();
          KV.restart(true);
        }
        return;
      }
      if (!KV.started) {
        if (down && !e.repeat && e.code !== 'Escape') {
          e.preventDefault();
          KV.start();
        }
        return;
      }
      var vk = KV.codes[e.code] || 0;
      if (KV.kept[e.code] || (e.altKey && vk >= 0x25 && vk <= 0x28)) e.preventDefault();
      if (vk) Module['_kv_key'](vk, down ? 1 : 0, e.altKey ? 1 : 0, e.shiftKey ? 1 : 0, e.ctrlKey ? 1 : 0);
    },

    initTouch: function () {
      var touch = ('ontouchstart' in window) || navigator.maxTouchPoints > 0;
      if (!touch) return;
      KV.el('kv-game').classList.add('touch');
      KV.fit();
      var buttons = KV.el('kv-game').querySelectorAll('.kv-touch [data-vk]');
      for (var i = 0; i < buttons.length; i++) {
        (function (button) {
          var vk = parseInt(button.getAttribute('data-vk'), 16);
          var press = function (e) {
            e.preventDefault();
            if (!KV.started) KV.start();
            button.classList.add('held');
            Module['_kv_touch'](vk, 1);
          };
          var release = function (e) {
            e.preventDefault();
            button.classList.remove('held');
            Module['_kv_touch'](vk, 0);
          };
          button.addEventListener('pointerdown', press);
          button.addEventListener('pointerup', release);
          button.addEventListener('pointercancel', release);
          button.addEventListener('pointerleave', release);
        })(buttons[i]);
      }
    },

    // The frame's size on the page, centred on black: a whole-number
    // scale where it fills at least 85 % of what fits (every pixel the
    // same size), otherwise what fits, drawn nearest-neighbour. Never
    // larger than the space: nothing of the picture is cut off.
    wholeScaleShare: 0.85,
    scaleFor: function (w, h) {
      var fits = Math.min(w / KV.width, h / KV.height);
      var whole = Math.floor(fits);
      if (whole >= 1 && whole >= KV.wholeScaleShare * fits) return whole;
      return Math.max(0.1, fits);
    },
    fit: function () {
      var stage = KV.el('kv-stage');
      var scale = KV.scaleFor(stage.clientWidth, stage.clientHeight);
      KV.canvas.style.width = Math.floor(KV.width * scale) + 'px';
      KV.canvas.style.height = Math.floor(KV.height * scale) + 'px';
      KV.scale = scale;
    },

    displayOpen: function (full) {
      KV.gameFull = !!full;
      // The game's box goes full screen with its touch pad.
      var box = KV.el('kv-game');
      box.classList.toggle('full-screen', KV.gameFull);
      if (KV.gameFull && !document.fullscreenElement && box.requestFullscreen) {
        box.requestFullscreen().catch(function () {});
      } else if (!KV.gameFull && document.fullscreenElement) {
        document.exitFullscreen().catch(function () {});
      }
      KV.fit();
    },

    present: function (ptr) {
      // One view of the frame in the program's memory, made again only if
      // that memory moves.
      if (KV.imageData === null || KV.imagePtr !== ptr || KV.imageBuffer !== HEAPU8.buffer) {
        KV.imageData = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, KV.width * KV.height * 4),
                                     KV.width, KV.height);
        KV.imagePtr = ptr;
        KV.imageBuffer = HEAPU8.buffer;
      }
      if (KV.costs) {
        var before = performance.now();
        KV.ctx.putImageData(KV.imageData, 0, 0);
        var list = KV.costs.present || (KV.costs.present = []);
        if (list.length < 20000) list.push(performance.now() - before);
      } else {
        KV.ctx.putImageData(KV.imageData, 0, 0);
      }
      if (KV.firstFrameAt === null) KV.firstFrameAt = performance.now();
      KV.frames++;
    },

    gamepad: function (out) {
      var pads = navigator.getGamepads ? navigator.getGamepads() : [];
      var pad = null;
      for (var i = 0; i < pads.length && !pad; i++) if (pads[i] && pads[i].connected) pad = pads[i];
      if (!pad) return 0;
      var axis = function (n) {
        var v = pad.axes.length > n ? pad.axes[n] : 0;
        return Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
      };
      var held = function (n) { return pad.buttons.length > n && pad.buttons[n].pressed ? 1 : 0; };
      var bits = 0;
      var hat = [0, 0, 0, 0];
      if (pad.mapping === 'standard') {
        // As a game controller on the desktop: south and east buttons,
        // the left stick and the D-pad.
        bits = held(0) | (held(1) << 1);
        hat = [held(12), held(13), held(14), held(15)];
      } else {
        for (var b = 0; b < pad.buttons.length && b < 32; b++) bits |= held(b) << b;
      }
      var values = [axis(0), axis(1), bits, hat[0], hat[1], hat[2], hat[3]];
      for (var j = 0; j < values.length; j++) HEAP32[(out >> 2) + j] = values[j];
      return 1;
    },

    // A RIFF WAVE recording as an audio buffer (8-bit or 16-bit PCM).
    decodeWave: function (bytes) {
      var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      var tag = function (at) { return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]); };
      if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
      var channels = 1, rate = 22050, bits = 16, data = null;
      for (var at = 12; at + 8 <= bytes.length;) {
        var size = view.getUint32(at + 4, true);
        if (tag(at) === 'fmt ') {
          channels = view.getUint16(at + 10, true);
          rate = view.getUint32(at + 12, true);
          bits = view.getUint16(at + 22, true);
        } else if (tag(at) === 'data') {
          data = { at: at + 8, size: Math.min(size, bytes.length - at - 8) };
        }
        at += 8 + size + (size & 1);
      }
      if (!data || (bits !== 8 && bits !== 16) || channels < 1) return null;
      var step = (bits / 8) * channels;
      var frames = Math.floor(data.size / step);
      var buffer = KV.audio.createBuffer(channels, Math.max(1, frames), rate);
      for (var c = 0; c < channels; c++) {
        var out = buffer.getChannelData(c);
        for (var f = 0; f < frames; f++) {
          var p = data.at + f * step + c * (bits / 8);
          out[f] = bits === 8 ? (bytes[p] - 128) / 128 : view.getInt16(p, true) / 32768;
        }
      }
      return buffer;
    },

    loadTune: function () {
      fetch('tune.opus').then(function (r) {
        if (!r.ok) throw new Error(r.status);
        return r.arrayBuffer();
      }).then(function (data) {
        return KV.audio.decodeAudioData(data);
      }).then(function (buffer) {
        var m = KV.music;
        m.buffer = buffer;
        // Asked to play while it was still on its way: it plays on from
        // where it would be by now.
        if (m.playing) {
          m.pos = Math.min(buffer.duration, KV.audio.currentTime - m.startedAt);
          m.playing = false;
          KV.musicPlay();
        }
      }).catch(function (e) {
        console.warn('the title tune could not be loaded:', e);
      });
    },

    musicHalt: function (fade) {
      var m = KV.music;
      if (m.source) {
        var t = KV.audio.currentTime;
        m.source.onended = null;
        if (fade) {
          // The desktop's fade: 30 ms along a parabola, steep at first,
          // then gently into silence, so the cut never clicks.
          if (!KV.fadeCurve) {
            KV.fadeCurve = new Float32Array(64);
            for (var i = 0; i < 64; i++) KV.fadeCurve[i] = Math.pow(1 - i / 63, 2);
          }
          m.gain.gain.cancelScheduledValues(t);
          m.gain.gain.setValueCurveAtTime(KV.fadeCurve, t, 0.03);
          m.source.stop(t + 0.03);
        } else {
          m.source.stop();
        }
        m.source = null;
      }
    },

    musicPosition: function () {
      var m = KV.music;
      if (!m.playing) return m.pos;
      var pos = KV.audio.currentTime - m.startedAt;
      return m.buffer ? Math.min(pos, m.buffer.duration) : pos;
    },

    musicPlay: function () {
      var m = KV.music;
      if (!KV.audio || m.playing) return;
      if (m.buffer && m.pos >= m.buffer.duration) m.pos = 0;  // at the end: rewind first
      m.startedAt = KV.audio.currentTime - m.pos;
      m.playing = true;
      if (!m.buffer) return;
      m.source = KV.audio.createBufferSource();
      m.source.buffer = m.buffer;
      m.gain = KV.audio.createGain();
      m.source.connect(m.gain);
      m.gain.connect(KV.musicOut);
      var source = m.source;
      m.source.onended = function () {
        if (m.source !== source) return;
        m.source = null;
        m.playing = false;
        m.pos = m.buffer.duration;  // played once; it stays at the end
      };
      m.source.start(0, m.pos);
    },

    showDialog: function () {
      if (KV.dialogShown || KV.dialogs.length === 0) return;
      var next = KV.dialogs.shift();
      KV.el('kv-error-title').textContent = next.title;
      KV.el('kv-error-text').textContent = next.text;
      var dialog = KV.el('kv-error');
      KV.dialogShown = true;
      if (dialog.showModal) dialog.showModal(); else dialog.setAttribute('open', '');
      KV.el('kv-error-ok').focus();
    },

    closeDialog: function () {
      var dialog = KV.el('kv-error');
      if (dialog.close) dialog.close(); else dialog.removeAttribute('open');
      KV.dialogShown = false;
      KV.showDialog();
    },

    // Replays: the last rounds kept in the page's storage, each to
    // download as a .kvr file or to send to the ranking serving the page.
    keptReplays: 20,
    replaysKey: 'kirruvat/replays',
    nameKey: 'kirruvat/name',
    // Kept in memory as well (page_store.js): storage that is full or
    // blocked still leaves every round of this visit to download.
    loadReplays: function () { return KVStore.replayList(KV.replaysKey); },
    saveReplays: function (list) { KVStore.keepReplays(KV.replaysKey, list); },
    toBase64: function (bytes) {
      var text = '';
      for (var i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    },
    fromBase64: function (text) {
      var raw = atob(text);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return bytes;
    },
    fileName: function (entry) {
      return 'kirruvat-' + entry.when.replace(/[-:]/g, '').replace('T', '-').slice(0, 15) + '-' + entry.score + '.kvr';
    },
    replaySaved: function (bytes, score, finished) {
      var list = KV.loadReplays();
      var entry = { when: new Date().toISOString(), score: score, finished: !!finished, data: KV.toBase64(bytes) };
      list.push(entry);
      while (list.length > KV.keptReplays) list.shift();
      KV.saveReplays(list);
      KV.showReplays();
      if (finished) KV.offerSubmit(entry);
    },
    showReplays: function () {
      var list = KV.loadReplays();
      var button = KV.el('kv-replays-button');
      button.textContent = 'replays (' + list.length + ')';
      var panel = KV.el('kv-replays');
      panel.textContent = '';
      for (var i = list.length - 1; i >= 0; i--) {
        (function (entry) {
          var row = document.createElement('div');
          var label = document.createElement('span');
          label.textContent = entry.when.slice(0, 19).replace('T', ' ') + ' UTC · ' + entry.score +
                              (entry.finished ? '' : ' (unfinished)') + (entry.rank ? ' · rank ' + entry.rank : '');
          var download = document.createElement('a');
          download.textContent = 'download';
          download.href = '#';
          download.className = 'kv-download';
          download.addEventListener('click', function (e) {
            e.preventDefault();
            var url = URL.createObjectURL(new Blob([KV.fromBase64(entry.data)], { type: 'application/octet-stream' }));
            var a = document.createElement('a');
            a.href = url;
            a.download = KV.fileName(entry);
            document.body.appendChild(a);
            a.click();
            a.remove();
            setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
          });
          row.appendChild(label);
          row.appendChild(download);
          if (entry.finished && !entry.rank) {
            var send = document.createElement('a');
            send.textContent = 'submit';
            send.href = '#';
            send.addEventListener('click', function (e) {
              e.preventDefault();
              KV.submit(entry);
            });
            row.appendChild(send);
          }
          if (KV.onReplayRow) KV.onReplayRow(row, entry);  // the watch adds its link (watch.js)
          panel.appendChild(row);
        })(list[i]);
      }
    },
    // The round reached its game-over screen: it can be sent at once. A
    // click ends its recording there (finished), instead of waiting for
    // the screen to be left.
    roundOver: function (score) {
      KV.offered = null;
      KV.showSubmit(score);
    },
    offerSubmit: function (entry) {
      KV.offered = entry;
      KV.showSubmit(entry.score);
    },
    showSubmit: function (score) {
      var button = KV.el('kv-submit');
      button.hidden = false;
      button.textContent = 'submit ' + score + ' to the ranking';
      button.onclick = function (e) {
        e.preventDefault();
        button.blur();
        if (!KV.offered) Module['_kv_finish_round']();
        if (KV.offered) KV.submit(KV.offered);
      };
    },
    status: function (text) { KV.el('kv-status').textContent = text; },
    // The name is asked in the page, never with a blocking prompt: the
    // game runs on while the player types.
    initNameForm: function () {
      var form = KV.el('kv-name-form');
      form.addEventListener('submit', function (e) {
        e.preventDefault();
        var name = KV.el('kv-name').value.trim();
        if (!name) return;
        try { window.localStorage.setItem(KV.nameKey, name); } catch (err) { KV.askedName = name; }
        form.hidden = true;
        KV.el('kv-name').blur();
        var entry = KV.waitingForName;
        KV.waitingForName = null;
        if (entry) KV.submit(entry);
      });
      KV.el('kv-name-cancel').addEventListener('click', function () {
        form.hidden = true;
        KV.waitingForName = null;
        KV.el('kv-name').blur();
      });
    },
    playerName: function () {
      var name = '';
      try { name = window.localStorage.getItem(KV.nameKey) || ''; } catch (e) { name = ''; }
      return name || KV.askedName || '';
    },
    submit: function (entry) {
      var name = KV.playerName();
      if (!name) {
        KV.waitingForName = entry;
        KV.el('kv-name-form').hidden = false;
        KV.el('kv-name').focus();
        return;
      }
      KV.status('sending…');
      fetch('../api/replays?name=' + encodeURIComponent(name), {
        method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: KV.fromBase64(entry.data)
      }).then(function (r) {
        return r.text().then(function (text) {
          var answer = null;
          try { answer = JSON.parse(text); } catch (e) { answer = null; }
          if (!r.ok) throw new Error(answer && (answer.message || answer.error) || text || ('HTTP ' + r.status));
          return answer || {};
        });
      }).then(function (answer) {
        var list = KV.loadReplays();
        for (var i = 0; i < list.length; i++) {
          if (list[i].data === entry.data) list[i].rank = answer.rank || '?';
        }
        KV.saveReplays(list);
        KV.showReplays();
        KV.el('kv-submit').hidden = true;
        KV.status('verified: ' + answer.score + ', rank ' + answer.rank);
        KV.submitted = answer;
      }).catch(function (e) {
        KV.status('not sent: ' + e.message);
      });
    },

    // The page's settings: one object of defaults, each value checked as
    // it is read and written, kept in the page's storage under one key.
    // A new setting is a default and a check here; nothing else reads or
    // writes the storage for it.
    settings: {
      key: 'kirruvat/settings',
      // The desktop's settings file holds the same five, with the same
      // ranges (mute, music_volume, cue_volume, symbol_mode, calm_mode).
      defaults: { muted: false, tuneVolume: 100, cueVolume: 100, symbolMode: false, calmMode: false },
      checks: {
        muted: function (v) { return typeof v === 'boolean'; },
        symbolMode: function (v) { return typeof v === 'boolean'; },
        calmMode: function (v) { return typeof v === 'boolean'; },
        tuneVolume: function (v) { return typeof v === 'number' && v >= 0 && v <= 100; },
        cueVolume: function (v) { return typeof v === 'number' && v >= 0 && v <= 100; }
      },
      values: null,
      load: function () {
        var self = KV.settings;
        var stored = {};
        try { stored = JSON.parse(window.localStorage.getItem(self.key) || '{}') || {}; } catch (e) { stored = {}; }
        self.values = {};
        for (var name in self.defaults) {
          self.values[name] = self.checks[name](stored[name]) ? stored[name] : self.defaults[name];
        }
        return self.values;
      },
      get: function (name) {
        if (!KV.settings.values) KV.settings.load();
        return KV.settings.values[name];
      },
      // Returns false for a value the setting does not take.
      set: function (name, value) {
        var self = KV.settings;
        if (!(name in self.defaults) || !self.checks[name](value)) return false;
        if (!self.values) self.load();
        self.values[name] = value;
        try {
          window.localStorage.setItem(self.key, JSON.stringify(self.values));
        } catch (e) {
          // Kept for this visit only: a full or blocked storage costs nothing else.
        }
        return true;
      }
    },

    // Mute and the two volumes, from the settings, on the two outputs:
    // the cues' headroom (0.7) keeps many copies at once from clipping.
    applySound: function () {
      var muted = KV.settings.get('muted');
      if (KV.cueOut) KV.cueOut.gain.value = muted ? 0 : 0.7 * KV.settings.get('cueVolume') / 100;
      if (KV.musicOut) KV.musicOut.gain.value = muted ? 0 : KV.settings.get('tuneVolume') / 100;
      var mute = KV.el('kv-mute');
      mute.textContent = muted ? 'sound off' : 'sound on';
      mute.setAttribute('aria-pressed', muted ? 'true' : 'false');
      KV.el('kv-tune-volume').value = KV.settings.get('tuneVolume');
      KV.el('kv-cue-volume').value = KV.settings.get('cueVolume');
    },
    initSoundControls: function () {
      KV.el('kv-mute').addEventListener('click', function (e) {
        e.preventDefault();
        e.currentTarget.blur();
        KV.settings.set('muted', !KV.settings.get('muted'));
        KV.applySound();
      });
      var slider = function (id, name) {
        KV.el(id).addEventListener('input', function (e) {
          KV.settings.set(name, Number(e.target.value));
          KV.applySound();
        });
        // Arrow keys steer the monk, not the slider, once it is let go.
        KV.el(id).addEventListener('change', function (e) { e.target.blur(); });
      };
      slider('kv-tune-volume', 'tuneVolume');
      slider('kv-cue-volume', 'cueVolume');
      KV.applySound();
      var toggle = function (id, name) {
        KV.el(id).addEventListener('click', function (e) {
          e.preventDefault();
          e.currentTarget.blur();
          KV.settings.set(name, !KV.settings.get(name));
          KV.applyLook();
        });
      };
      toggle('kv-symbols', 'symbolMode');
      toggle('kv-calm', 'calmMode');
      KV.applyLook();
    },
    // Symbol mode and calm mode, from the settings, into the game (which
    // keeps them across new games) and onto their buttons.
    applyLook: function () {
      var symbols = KV.settings.get('symbolMode'), calm = KV.settings.get('calmMode');
      if (Module['_kv_look']) Module['_kv_look'](symbols ? 1 : 0, calm ? 1 : 0);
      KV.el('kv-symbols').setAttribute('aria-pressed', symbols ? 'true' : 'false');
      KV.el('kv-calm').setAttribute('aria-pressed', calm ? 'true' : 'false');
    }
  },

  // The benchmark page (bench.html) reads what each frame call cost.
  kv_frame_cost__deps: ['$KV'],
  kv_frame_cost: function (ms, gameState) {
    var costs = KV.costs;
    if (!costs) return;
    var list = costs[gameState] || (costs[gameState] = []);
    if (list.length < 20000) list.push(ms);
  },
  kv_replay_saved__deps: ['$KV'],
  kv_replay_saved: function (ptr, length, score, finished) {
    KV.replaySaved(HEAPU8.slice(ptr, ptr + length), score, finished);
  },
  kv_player_name__deps: ['$KV'],
  kv_player_name: function (buffer, size) {
    return stringToUTF8(KV.playerName(), buffer, size);
  },
  kv_ranking_address__deps: ['$KV'],
  kv_ranking_address: function (buffer, size) {
    return stringToUTF8(KV.rankingAddress(), buffer, size);
  },
  kv_round_over__deps: ['$KV'],
  kv_round_over: function (score) { KV.roundOver(score); },
  kv_page_init__deps: ['$KV'],
  kv_page_init: function () { KV.init(); },
  kv_ended__deps: ['$KV'],
  kv_ended: function () {
    KV.ended = true;
    KV.musicHalt(true);
    KV.el('kv-start').hidden = true;
    KV.el('kv-paused').hidden = true;
    KV.el('kv-ended').hidden = false;
  },
  kv_display_open__deps: ['$KV'],
  kv_display_open: function (full) { KV.displayOpen(full); },
  kv_display_close: function () {},
  kv_page_hidden: function () { return document.hidden ? 1 : 0; },
  kv_display_present__deps: ['$KV'],
  kv_display_present: function (ptr) { KV.present(ptr); },
  kv_gamepad_read__deps: ['$KV'],
  kv_gamepad_read: function (out) { return KV.gamepad(out); },
  kv_sound_open__deps: ['$KV'],
  kv_sound_open: function () { return KV.audio ? 1 : 0; },
  kv_sound_load__deps: ['$KV'],
  kv_sound_load: function (item, ptr, length) {
    KV.cues[item] = KV.decodeWave(HEAPU8.slice(ptr, ptr + length));
  },
  kv_sound_play__deps: ['$KV'],
  kv_sound_play: function (item) {
    // Every request is a voice of its own: copies overlap, none is cut.
    var buffer = KV.cues[item];
    if (!buffer || !KV.audio || KV.audio.state !== 'running') return;
    var voice = KV.audio.createBufferSource();
    voice.buffer = buffer;
    voice.connect(KV.cueOut);
    voice.start();
    KV.voices++;
  },
  kv_music_stop__deps: ['$KV'],
  kv_music_stop: function () {
    if (!KV.audio) return;
    KV.music.pos = KV.musicPosition();
    KV.music.playing = false;
    KV.musicHalt(true);
  },
  kv_music_previous__deps: ['$KV'],
  kv_music_previous: function () {
    if (!KV.audio) return;
    KV.musicHalt(false);
    KV.music.playing = false;
    KV.music.pos = 0;
  },
  kv_music_play__deps: ['$KV'],
  kv_music_play: function () { KV.musicPlay(); },
  kv_error_box__deps: ['$KV'],
  kv_error_box: function (title, text) {
    KV.dialogs.push({ title: UTF8ToString(title), text: UTF8ToString(text) });
    KV.showDialog();
  },
  kv_error_box_open__deps: ['$KV'],
  kv_error_box_open: function () { return KV.dialogShown || KV.dialogs.length > 0 ? 1 : 0; }
});
