-- wrk script: replay submissions, each body unique so none is a duplicate,
-- counting the answers by status.
-- REPLAY_DIR in the environment names a folder of real recordings N.kvr
-- (for the server with the game's verifier), each a round of its own: the
-- server ranks a round once whatever the file's header says, so copies of
-- one recording would all be the first one's entry. The run uses those
-- numbered ROUND_FIRST to ROUND_LAST, WRK_THREADS threads taking turns, and
-- counts a file sent again once they run out as a repeat (200). Without
-- REPLAY_DIR the bodies are the test verifier's text lines, and SPIN_MS
-- sets its simulated verification cost (CPU time per replay).
-- TAG keeps the bodies of one run apart from those of earlier runs against
-- the same server; WORKERS, when given, adds the rate per verification worker.
local threads = {}
local next_id = 0

function setup(thread)
  next_id = next_id + 1
  thread:set("id", next_id)
  table.insert(threads, thread)
end

local counter = 0
s201, s200, s503, s429, other = 0, 0, 0, 0, 0
local spin = os.getenv("SPIN_MS") or "0"
local tag = os.getenv("TAG") or tostring(os.time())
local replay_dir = os.getenv("REPLAY_DIR")
local rounds = {}

function init(args)
  if replay_dir then
    local first, last = tonumber(os.getenv("ROUND_FIRST")), tonumber(os.getenv("ROUND_LAST"))
    local threads = tonumber(os.getenv("WRK_THREADS") or "1")
    for n = first + id - 1, last, threads do
      local f = assert(io.open(replay_dir .. "/" .. n .. ".kvr", "rb"))
      table.insert(rounds, f:read("*a"))
      f:close()
    end
    assert(#rounds > 0, "no recordings for thread " .. id)
  end
end

request = function()
  counter = counter + 1
  local unique = tag .. "-" .. id .. "-" .. counter
  local body
  if #rounds > 0 then
    body = rounds[(counter - 1) % #rounds + 1]
  else
    body = "KVR-TEST-DOUBLE score=" .. (counter % 5000) .. " mode=normal result=ok spin=" .. spin .. " n=" .. unique
  end
  return wrk.format("POST", "/api/replays?name=bench", { ["Content-Type"] = "application/octet-stream" }, body)
end

response = function(status)
  if status == 201 then s201 = s201 + 1
  elseif status == 200 then s200 = s200 + 1
  elseif status == 503 then s503 = s503 + 1
  elseif status == 429 then s429 = s429 + 1
  else other = other + 1 end
end

done = function(summary, latency, requests)
  local a, b, c, d, e = 0, 0, 0, 0, 0
  for _, t in ipairs(threads) do
    a = a + t:get("s201"); b = b + t:get("s503"); c = c + t:get("s429"); d = d + t:get("other")
    e = e + t:get("s200")
  end
  local seconds = summary.duration / 1e6
  local workers = tonumber(os.getenv("WORKERS") or "")
  local per_worker = workers and string.format(" (%.1f/s per verification worker)", a / seconds / workers) or ""
  io.write(string.format("statuses: 201=%d 200 (repeats)=%d 503=%d 429=%d other=%d; stored %.1f/s%s; p50 %.2f ms; p99 %.2f ms; socket errors %d\n",
    a, e, b, c, d, a / seconds, per_worker, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
