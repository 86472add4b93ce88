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
  window.Module = {
    // Whatever stops the code on its way in or at its start: the .wasm
    // not downloaded or refused, memory not granted.
    onAbort: function (what) {
      failed('The game could not start: ' + (what || 'its code did not load') +
             '. Check the connection and load the page again.');
    }
  };
  var script = document.createElement('script');
  script.src = 'kirruvat.js';
  script.onerror = function () {
    failed('The game could not start: its code (kirruvat.js) did not download. Check the connection and load the page again.');
  };
  document.body.appendChild(script);
})();
