// The page's first script: it starts the game's code and, when the game
// cannot start (no WebAssembly, its code not downloaded), says so where
// "click or press a key to start" would wait for ever. Kept apart from the
// game's own script, which is what may fail to arrive.
'use strict';
(function () {
  var start = document.getElementById('kv-start');
  function failed(text) {
    start.textContent = text;
    start.className += ' failed';
    start.hidden = false;
    window.kirruvatFailed = text;  // the page's tests read it
  }
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    failed('The game cannot start: this browser does not run WebAssembly. A current Firefox, Chromium or Safari does.');
    return;
  }
  function notLoaded(what) {
    failed('The game could not start: ' + (what || 'its code did not load') +
           '. Check the connection and load the page again.');
  }
  window.Module = {
    // Whatever stops the code at its start: memory not granted, say.
    onAbort: notLoaded,
    // The game's own loader leaves a failed download of the .wasm
    // unanswered: this one says so. Compiled while it streams in, or from
    // the whole file where a server sends it under another type.
    instantiateWasm: function (imports, receive) {
      fetch('kirruvat.wasm', { credentials: 'same-origin' }).then(function (response) {
        if (!response.ok) throw new Error('kirruvat.wasm: HTTP ' + response.status);
        var copy = response.clone();
        var whole = function () {
          return copy.arrayBuffer().then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
        };
        return WebAssembly.instantiateStreaming ? WebAssembly.instantiateStreaming(response, imports).catch(whole)
                                                : whole();
      }).then(function (result) {
        receive(result.instance, result.module);
      }).catch(function (e) {
        notLoaded('its code (kirruvat.wasm) did not download or compile (' + (e && e.message || e) + ')');
      });
      return {};
    }
  };
  var script = document.createElement('script');
  script.src = 'kirruvat.js';
  script.onerror = function () {
    failed('The game could not start: its code (kirruvat.js) did not download. Check the connection and load the page again.');
  };
  document.body.appendChild(script);
})();
