-- wrk script: replay submissions, each body unique so none is a duplicate,
-- counting the answers by status. SPIN_MS in the environment sets the test
-- verifier's simulated verification cost (CPU time per replay).
local threads = {}
local next_id = 0

function setup(thread)
  next_id = next_id + 1
  thread:set("id", next_id)
  thread:set("run", os.time())
  table.insert(threads, thread)
end

local counter = 0
s201, s503, s429, other = 0, 0, 0, 0
local spin = os.getenv("SPIN_MS") or "0"

request = function()
  counter = counter + 1
  local body = "KVR-TEST-DOUBLE score=" .. (counter % 5000) .. " mode=normal result=ok spin=" .. spin ..
               " n=" .. run .. "-" .. id .. "-" .. counter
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
  io.write(string.format("statuses: 201=%d 503=%d 429=%d other=%d; stored %.1f/s; p99 %.2f ms; socket errors %d\n",
    a, b, c, d, a / seconds, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
