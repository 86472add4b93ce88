// The page's side of watching a recorded round (watch.cpp plays it): a
// ranking entry opened as ?watch=ID, a round from the replays panel, or a
// .kvr file dropped on the page. Its own bar holds the controls: pause,
// restart and the speeds x1, x2, x4, with a line saying whose round it
// is and whether it verified. The page's own game, if there is one,
// stands still meanwhile and goes on where it was afterwards.
mergeInto(LibraryManager.library, {
  $KVWatch__deps: ['$KV'],
  $KVWatch: {
    // The format's own file limit: a larger file is refused unread.
    maxFileBytes: 16 * 1024 * 1024,
    speeds: [1, 2, 4],
    speed: 1,
    paused: false,
    active: false,
    onlyPage: false,  // opened as ?watch=ID: the page plays no round of its own
    looping: false,
    manual: false,  // the page's tests give the ticks themselves
    liveMusic: null,  // the page's tune as the watch found it
    about: '',
    shown: '',

    init: function () {
      var query = new URLSearchParams(window.location.search);
      var id = query.get('watch');
      KVWatch.onlyPage = id !== null;
      // Before the page's own handler (registered after this): keys for
      // the watch never reach the game that stands still.
      window.addEventListener('keydown', KVWatch.onKey, true);
      window.addEventListener('keyup', KVWatch.onKey, true);
      // The full-screen button and the browser's own way out of it act
      // on the watched round's look while it plays.
      KV.el('kv-full-screen').addEventListener('click', KVWatch.onFullScreen, true);
      document.addEventListener('fullscreenchange', function () {
        if (KVWatch.active && !document.fullscreenElement && Module['_kv_watch_info'](10) === 1) {
          Module['_kv_watch_switch_display']();
        }
      });
      document.addEventListener('dragover', KVWatch.onDragOver);
      document.addEventListener('drop', KVWatch.onDrop);
      KV.onReplayRow = KVWatch.replayRow;
      KVWatch.makeBar();
      window.kirruvatWatch = KVWatch;  // the page's tests drive it here
      // Once the page's own start has set up its overlay (it runs right
      // after this), which then asks for a click to watch.
      if (KVWatch.onlyPage) {
        Promise.resolve().then(function () {
          KV.el('kv-start').textContent = 'click or press a key to watch';
          KVWatch.fromRanking(id);
        });
      }
      return KVWatch.onlyPage ? 1 : 0;
    },

    makeBar: function () {
      var style = document.createElement('style');
      style.textContent =
        '#kv-watch { flex: none; display: flex; flex-wrap: wrap; align-items: center; justify-content: center; ' +
        'gap: 8px 12px; padding: 4px 8px; font-size: 13px; background: #101030; }\n' +
        '#kv-watch[hidden] { display: none; }\n' +
        '#kv-watch button, #kv-watch a { background: #222; color: #ddd; border: 1px solid #555; padding: 3px 10px; ' +
        'font: inherit; text-decoration: none; cursor: pointer; }\n' +
        '#kv-watch button.chosen { background: #446; border-color: #99f; }\n' +
        '#kv-watch .verified { color: #0f0; } #kv-watch .unverified { color: #f44; }\n' +
        '.kv-dropping #kv-stage { outline: 3px dashed #8cf; outline-offset: -3px; }\n';
      document.head.appendChild(style);
      var bar = document.createElement('div');
      bar.id = 'kv-watch';
      bar.hidden = true;
      var button = function (id, text, title, act) {
        var b = document.createElement('button');
        b.type = 'button';
        if (id) b.id = id;
        b.textContent = text;
        b.title = title;
        b.addEventListener('click', function (e) {
          e.preventDefault();
          b.blur();
          KVWatch.wake();
          act();
        });
        return b;
      };
      var who = document.createElement('span');
      who.id = 'kv-watch-who';
      bar.appendChild(who);
      bar.appendChild(button('kv-watch-pause', 'pause', 'Space', function () { KVWatch.setPaused(!KVWatch.paused); }));
      bar.appendChild(button('kv-watch-restart', 'restart', 'R', function () { KVWatch.restart(); }));
      KVWatch.speeds.forEach(function (n) {
        var b = button('kv-watch-x' + n, '\u00d7' + n, String(n), function () { KVWatch.setSpeed(n); });
        b.setAttribute('data-speed', n);
        bar.appendChild(b);
      });
      var where = document.createElement('span');
      where.id = 'kv-watch-where';
      bar.appendChild(where);
      if (KVWatch.onlyPage) {
        var play = document.createElement('a');
        play.id = 'kv-watch-play';
        play.href = './';
        play.textContent = 'play a round yourself';
        bar.appendChild(play);
      } else {
        bar.appendChild(button('kv-watch-close', 'close', 'Esc', function () { KVWatch.close(); }));
      }
      var stage = KV.el('kv-stage');
      stage.parentNode.insertBefore(bar, stage.nextSibling);
    },

    // The page's sound may open only from a click or a key.
    wake: function () {
      if (KV.audio && KV.audio.state !== 'running') KV.audio.resume();
    },

    onFullScreen: function (e) {
      if (!KVWatch.active) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      Module['_kv_watch_switch_display']();
    },

    onKey: function (e) {
      if (!KVWatch.active || KV.dialogShown) return;
      // The watch page's first key is the page's start (it opens the sound).
      if (KVWatch.onlyPage && !KV.started) return;
      // A key let go still reaches the game: it is not held when it goes on.
      if (e.type !== 'keydown') return;
      e.stopImmediatePropagation();
      if (e.altKey && e.code === 'ArrowUp') {
        e.preventDefault();
        if (!e.repeat) Module['_kv_watch_switch_display']();
        return;
      }
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      var act = {
        Space: function () { KVWatch.setPaused(!KVWatch.paused); },
        KeyP: function () { KVWatch.setPaused(!KVWatch.paused); },
        KeyR: function () { KVWatch.restart(); },
        Home: function () { KVWatch.restart(); },
        Digit1: function () { KVWatch.setSpeed(1); },
        Digit2: function () { KVWatch.setSpeed(2); },
        Digit4: function () { KVWatch.setSpeed(4); },
        Escape: function () { if (!KVWatch.onlyPage) KVWatch.close(); }
      }[e.code];
      if (!act) return;
      e.preventDefault();
      if (!e.repeat) {
        KVWatch.wake();
        act();
      }
    },

    onDragOver: function (e) {
      if (!e.dataTransfer || Array.prototype.indexOf.call(e.dataTransfer.types, 'Files') < 0) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    },

    onDrop: function (e) {
      if (!e.dataTransfer || e.dataTransfer.files.length === 0) return;
      e.preventDefault();
      KVWatch.fromFile(e.dataTransfer.files[0]);
    },

    // A file from the player's machine: its size is looked at before a
    // byte of it is read.
    fromFile: function (file) {
      if (file.size > KVWatch.maxFileBytes) {
        KVWatch.say(file.name + ' is not a replay: it is larger than 16 MiB');
        return Promise.resolve(false);
      }
      return file.arrayBuffer().then(function (data) {
        return KVWatch.open(new Uint8Array(data), function (name) {
          return (name ? name + '\u2019s round' : 'A round') + ' from ' + file.name;
        });
      }, function (e) {
        KVWatch.say(file.name + ' could not be read: ' + e.message);
        return false;
      });
    },

    // The replays panel: each kept round gets a watch link.
    replayRow: function (row, entry) {
      var link = document.createElement('a');
      link.textContent = 'watch';
      link.href = '#';
      link.className = 'kv-watch-link';
      link.addEventListener('click', function (e) {
        e.preventDefault();
        KV.el('kv-replays').hidden = true;
        KVWatch.wake();
        KVWatch.open(KV.fromBase64(entry.data), function () {
          return 'Your round of ' + entry.when.slice(0, 19).replace('T', ' ') + ' UTC';
        });
      });
      row.insertBefore(link, row.children[1] || null);
    },

    // A ranking entry: what the ranking says of it, and its file. The id
    // is the ranking's own kind (digits only) or nothing is asked at all.
    fromRanking: function (id) {
      if (!/^[0-9]{1,18}$/.test(id)) {
        KVWatch.say('there is no such round in the ranking');
        return Promise.resolve(false);
      }
      var asked = function (url, read) {
        return fetch(url).then(function (r) {
          if (r.status === 404) throw new Error('there is no round ' + id + ' in the ranking');
          if (!r.ok) throw new Error('the ranking answered ' + r.status);
          return read(r);
        });
      };
      KVWatch.say('fetching round ' + id + ' of the ranking\u2026');
      return Promise.all([
        asked('../api/entries/' + id, function (r) { return r.json(); }),
        asked('../replays/' + id + '.kvr', function (r) { return r.arrayBuffer(); })
      ]).then(function (got) {
        var entry = got[0];
        return KVWatch.open(new Uint8Array(got[1]), function () {
          return entry.name + '\u2019s round, ' + entry.score + ' points (' +
                 (entry.mode === 'easy' ? 'Easy' : 'Normal') + '), rank ' + entry.rank + ', ' +
                 String(entry.when).replace('T', ' ').replace('Z', ' UTC') + ', verified by the ranking';
        });
      }).catch(function (e) {
        KVWatch.say(e.message);
        return false;
      });
    },

    // Watches the round in `bytes`; `whose(nameInFile)` gives the line's
    // start. Resolves to whether it could be watched.
    open: function (bytes, whose) {
      if (bytes.length > KVWatch.maxFileBytes) {
        KVWatch.say('not a replay: larger than 16 MiB');
        return false;
      }
      var ptr = Module['_kv_watch_buffer'](bytes.length);
      if (!ptr) {
        KVWatch.say('not a replay: the file is empty');
        return false;
      }
      HEAPU8.set(bytes, ptr);
      var wasWatching = KVWatch.active;
      if (Module['_kv_watch_open']() !== 0) {
        // A file that is no replay leaves the round before playing; one
        // whose form could not be made has ended it.
        if (KVWatch.active && Module['_kv_watch_info'](0) < 0) {
          if (KVWatch.onlyPage) KVWatch.active = false; else KVWatch.close(true);
        }
        KVWatch.say(UTF8ToString(Module['_kv_watch_text'](0)));
        return false;
      }
      if (!wasWatching) KVWatch.holdPage();
      KV.status('');
      KVWatch.active = true;
      KVWatch.paused = false;
      KVWatch.about = whose(UTF8ToString(Module['_kv_watch_text'](1)));
      if (KVWatch.onlyPage) {
        KV.el('kv-start').textContent = 'click or press a key to watch';
        document.title = KVWatch.about.split(',')[0] + ' \u00b7 Kirruvat';
      }
      KVWatch.showAbout();
      KVWatch.setSpeed(KVWatch.speed);
      KVWatch.setPaused(false);
      KV.el('kv-watch').hidden = false;
      KV.fit();
      if (!KVWatch.looping) {
        KVWatch.looping = true;
        requestAnimationFrame(KVWatch.frame);
      }
      return true;
    },

    // The page's own game stands still: its tune is kept to go on with,
    // and its overlays make way for the watched round.
    holdPage: function () {
      KVWatch.liveMusic = KV.audio ? { pos: KV.musicPosition(), playing: KV.music.playing } : null;
      if (!KVWatch.onlyPage) {
        if (!KV.started && !KV.ended) KV.start();
        KV.el('kv-ended').hidden = true;
      }
    },

    showAbout: function () {
      var who = KV.el('kv-watch-who');
      who.textContent = '';
      var line = document.createElement('span');
      line.textContent = KVWatch.about + ' \u00b7 ';
      who.appendChild(line);
      var check = Module['_kv_watch_info'](5);
      var verdict = document.createElement('span');
      if (check === 0) {
        verdict.className = 'verified';
        verdict.textContent = 'verified: it plays to its ' + Module['_kv_watch_info'](3) + ' points';
      } else {
        verdict.className = 'unverified';
        verdict.textContent = 'does not verify: ' + UTF8ToString(Module['_kv_watch_text'](0));
      }
      who.appendChild(verdict);
    },

    say: function (text) {
      if (KVWatch.active || KVWatch.onlyPage) {
        KV.el('kv-watch').hidden = false;
        KV.el('kv-watch-where').textContent = text;
      }
      // A watch page with nothing to watch says so on its picture too,
      // not "click to watch".
      if (KVWatch.onlyPage && !KVWatch.active) KV.el('kv-start').textContent = text;
      KV.status(text);
    },

    setPaused: function (paused) {
      KVWatch.paused = paused;
      KV.el('kv-watch-pause').textContent = paused ? 'resume' : 'pause';
    },

    setSpeed: function (n) {
      KVWatch.speed = n;
      KVWatch.speeds.forEach(function (s) { KV.el('kv-watch-x' + s).classList.toggle('chosen', s === n); });
    },

    restart: function () {
      if (!KVWatch.active) return;
      if (Module['_kv_watch_restart']() !== 0) {
        KVWatch.say('the round could not be started again');
        KVWatch.close();
        return;
      }
      KVWatch.setPaused(false);
    },

    close: function (ended) {
      if (!KVWatch.active || KVWatch.onlyPage) return;
      if (!ended) Module['_kv_watch_close']();
      KVWatch.active = false;
      KV.el('kv-watch').hidden = true;
      KV.fit();
      // The page's game goes on as it was: its tune where it stood, its look.
      var m = KVWatch.liveMusic;
      if (m && KV.audio) {
        KV.musicHalt(false);
        KV.music.playing = false;
        KV.music.pos = m.pos;
        if (m.playing) KV.musicPlay();
      }
      KV.displayOpen(Module['_kv_watch'](9) === 1 ? 1 : 0);
      if (KV.ended) KV.el('kv-ended').hidden = false;
    },

    frame: function (now) {
      if (!KVWatch.active) {
        KVWatch.looping = false;
        return;
      }
      requestAnimationFrame(KVWatch.frame);
      // It waits as the page's game does: for the first click, and while
      // the page is hidden or has lost the focus (the page says "paused").
      var waiting = KVWatch.paused || (KVWatch.onlyPage && !KV.started) || document.hidden || KV.focused === false;
      if (!KVWatch.manual) Module['_kv_watch_tick'](now, waiting ? 0 : KVWatch.speed);
      var info = Module['_kv_watch_info'];
      var run = info(0);
      // A file whose claim does not hold may leave the course it records.
      var left = info(8) === 1 ? ' \u00b7 it left its recorded course' : '';
      var text = info(2) === 1 ? 'the end \u00b7 ' + run + ' frames' + left + ' \u00b7 R to watch again'
                               : 'frame ' + run + ' of ' + info(1) + ' \u00b7 score ' + info(6) + left;
      if (text !== KVWatch.shown) {
        KVWatch.shown = text;
        KV.el('kv-watch-where').textContent = text;
      }
    }
  },

  kv_watch_page_init__deps: ['$KVWatch'],
  kv_watch_page_init: function () { return KVWatch.init(); }
});
