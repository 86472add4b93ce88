-- wrk script: replay submissions, each body unique so none is a duplicate,
-- counting the answers by status.
-- REPLAY in the environment names a real .kvr file (for the server with the
-- game's verifier): each submission is that round with a player's name of
-- its own written into the file's header, a field the verifier reads but
-- that decides nothing in the round, so every copy verifies and has its own
-- SHA-256. Without REPLAY the bodies are the test verifier's text lines, and
-- SPIN_MS sets its simulated verification cost (CPU time per replay).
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
s201, s503, s429, other = 0, 0, 0, 0
local spin = os.getenv("SPIN_MS") or "0"
local tag = os.getenv("TAG") or tostring(os.time())
local replay_path = os.getenv("REPLAY")
local head, tail

function init(args)
  if replay_path then
    local f = assert(io.open(replay_path, "rb"))
    local data = f:read("*a")
    f:close()
    -- Magic (4 bytes) and the two versions (2 + 2), then the name's length
    -- byte: the runner writes an empty name.
    assert(data:sub(1, 4) == "KVR\26" and data:byte(9) == 0, "not a replay with an empty name: " .. replay_path)
    head, tail = data:sub(1, 8), data:sub(10)
  end
end

request = function()
  counter = counter + 1
  local unique = tag .. "-" .. id .. "-" .. counter
  local body
  if head then
    body = head .. string.char(#unique) .. unique .. tail
  else
    body = "KVR-TEST-DOUBLE score=" .. (counter % 5000) .. " mode=normal result=ok spin=" .. spin .. " n=" .. unique
  end
  return wrk.format("POST", "/api/replays?name=bench", { ["Content-Type"] = "application/octet-stream" }, body)
end

response = function(status)
  if status == 201 then s201 = s201 + 1
  elseif status == 503 then s503 = s503 + 1
  elseif status == 429 then s429 = s429 + 1
  else other = other + 1 end
end

done = function(summary, latency, requests)
  local a, b, c, d = 0, 0, 0, 0
  for _, t in ipairs(threads) do
    a = a + t:get("s201"); b = b + t:get("s503"); c = c + t:get("s429"); d = d + t:get("other")
  end
  local seconds = summary.duration / 1e6
  local workers = tonumber(os.getenv("WORKERS") or "")
  local per_worker = workers and string.format(" (%.1f/s per verification worker)", a / seconds / workers) or ""
  io.write(string.format("statuses: 201=%d 503=%d 429=%d other=%d; stored %.1f/s%s; p50 %.2f ms; p99 %.2f ms; socket errors %d\n",
    a, b, c, d, a / seconds, per_worker, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
