// The page's storage, as the game and the replays panel use it: the best
// score (read and written by the game's own rules, page_score_store.cpp)
// and the kept replays. Storage that is full or blocked never stops the
// game: it plays on from memory, the replays of this visit stay in memory
// to download, and the player is told once, not at every save.
mergeInto(LibraryManager.library, {
  $KVStore: {
    scoreKey: 'kirruvat/hisc.txt',
    badKey: 'kirruvat/hisc.txt.bad',
    warned: false,
    listening: false,
    replays: null,  // this visit's list; the storage holds a copy where it can

    // localStorage itself, or null where the browser refuses it (its
    // getter throws when the site may keep nothing).
    storage: function () {
      try {
        return window.localStorage || null;
      } catch (e) {
        return null;
      }
    },

    warn: function (e) {
      if (KVStore.warned) return;
      KVStore.warned = true;
      var text = 'the page storage cannot keep your scores and replays now; the game goes on, and this ' +
                 'visit\'s replays can still be downloaded';
      console.warn(text + ':', e && e.name ? e.name : e);
      var status = document.getElementById('kv-status');
      if (status && !status.textContent) status.textContent = 'storage unavailable: ' + (e && e.name ? e.name : e);
    },

    // Another tab's save of the score reaches this tab's game at once.
    listen: function () {
      if (KVStore.listening) return;
      KVStore.listening = true;
      window.addEventListener('storage', function (e) {
        if (e.key === KVStore.scoreKey || e.key === null) Module['_kv_store_changed']();
      });
    },

    get: function (key) {
      var storage = KVStore.storage();
      if (!storage) throw new DOMException('the page storage is not available', 'SecurityError');
      return storage.getItem(key);
    },
    put: function (key, text) {
      var storage = KVStore.storage();
      if (!storage) throw new DOMException('the page storage is not available', 'SecurityError');
      storage.setItem(key, text);
    },

    // The kept replays: what the storage holds now (another tab may have
    // added some), with this visit's own that it could not take.
    replayList: function (key) {
      var stored = null;
      try {
        stored = JSON.parse(KVStore.get(key) || '[]');
        if (!Array.isArray(stored)) stored = [];
      } catch (e) {
        stored = null;
      }
      var own = KVStore.replays || [];
      if (stored === null) return own.slice();
      var same = function (a, b) { return a.when === b.when && a.data === b.data; };
      own.forEach(function (entry) {
        var match = null;
        for (var i = 0; i < stored.length && !match; i++) if (same(stored[i], entry)) match = stored[i];
        if (!match) stored.push(entry);
        else if (entry.rank && !match.rank) match.rank = entry.rank;
      });
      stored.sort(function (a, b) { return a.when < b.when ? -1 : a.when > b.when ? 1 : 0; });
      KVStore.replays = stored;
      return stored.slice();
    },
    keepReplays: function (key, list) {
      KVStore.replays = list.slice();
      // The storage takes as many of the newest rounds as fit.
      for (var from = 0; from < list.length; from++) {
        try {
          KVStore.put(key, JSON.stringify(list.slice(from)));
          if (from > 0) KVStore.warn(new DOMException('not every replay fits', 'QuotaExceededError'));
          return;
        } catch (e) {
          if (e && e.name === 'SecurityError') {
            KVStore.warn(e);
            return;
          }
          if (from === list.length - 1) KVStore.warn(e);
        }
      }
    }
  },

  // The stored score's text, one byte per character, into the buffer; its
  // whole length, -1 when nothing is stored, -2 when the storage is not
  // available.
  kv_store_get__deps: ['$KVStore'],
  kv_store_get: function (buffer, size) {
    KVStore.listen();
    var text;
    try {
      text = KVStore.get(KVStore.scoreKey);
    } catch (e) {
      KVStore.warn(e);
      return -2;
    }
    if (text === null) return -1;
    var n = Math.min(text.length, size);
    for (var i = 0; i < n; i++) HEAPU8[buffer + i] = text.charCodeAt(i) & 0xff;
    return text.length;
  },
  kv_store_put__deps: ['$KVStore'],
  kv_store_put: function (ptr, length) {
    var text = '';
    for (var i = 0; i < length; i++) text += String.fromCharCode(HEAPU8[ptr + i]);
    try {
      KVStore.put(KVStore.scoreKey, text);
      return 1;
    } catch (e) {
      KVStore.warn(e);
      return 0;
    }
  },
  kv_store_keep_bad__deps: ['$KVStore'],
  kv_store_keep_bad: function () {
    try {
      KVStore.put(KVStore.badKey, KVStore.get(KVStore.scoreKey));
    } catch (e) {
      KVStore.warn(e);
    }
  }
});
