// What the page tests share: one line per check, "ok" or "FAIL", counted,
// and the exit code from the count at the end.
'use strict';

const results = { passed: 0, failed: 0 };

function check(label, ok, detail) {
  if (ok) results.passed++;
  else results.failed++;
  console.log(`${ok ? 'ok' : 'FAIL'}: ${label}${detail !== undefined ? ` (${detail})` : ''}`);
  return ok;
}

// Prints the count and ends the process: 0 when nothing failed.
function finish() {
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(results.failed === 0 ? 0 : 1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

module.exports = { check, finish, sleep };
