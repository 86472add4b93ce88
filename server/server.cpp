// The HTTP side of the ranking: routes, limits, the answers of the API and
// of the page's forms, and the orderly stop on SIGTERM.
#include "server/server.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <span>
#include <thread>

#include "screens/verification.h"
#include "server/client_address.h"
#include "server/forms.h"
#include "server/http_engine.h"
#include "server/names.h"
#include "server/options.h"
#include "server/page.h"
#include "server/play_site.h"
#include "server/pools.h"
#include "server/ranking_cache.h"
#include "server/rate_limit.h"
#include "server/store.h"

namespace kirruvat::server {
std::span<const std::uint8_t> PageFont(int index);
}

namespace kirruvat::ranking {

namespace {

using nlohmann::json;
namespace field = http::beast_http;
using Field = http::beast_http::field;
using Verb = http::beast_http::verb;

constexpr std::size_t MaxReplayBytes = 1 << 20;
constexpr std::size_t MaxFormBytes = 4 << 10;
// A replay upload through the page: the file and the multipart framing.
constexpr std::size_t MaxUploadBytes = MaxReplayBytes + MaxFormBytes;
// A verification that waited this long for a worker is not started, and
// one still running this long after its submission came is cancelled:
// its client is told to try again (503, nothing stored). With the
// database's own bound (5 s a statement) every submission is answered
// within 30 s, inside the proxy's patience (its read timeout is 60 s),
// so an answer the proxy gave up on is never one that stored.
constexpr std::chrono::seconds MaxQueueWait{20};
constexpr std::chrono::seconds MaxVerifyTime{24};
// After SIGTERM: running verifications may finish for this long, then
// they are cancelled; whatever connection is still open after the grace
// is closed.
constexpr std::chrono::milliseconds StopFinishTime{4000};
constexpr std::chrono::milliseconds StopGrace{8000};

void Log(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "kirruvat-ranking: " << line << std::endl;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The database address as the log may show it: a password in a
// PostgreSQL address is blanked out.
std::string Redacted(const std::string& db) {
  const auto scheme = db.find("://");
  const auto at = db.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return db;
  const auto colon = db.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon + 1) + "***" + db.substr(at);
}

template <typename Int>
std::optional<Int> ParseInt(std::string_view s) {
  Int v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<Mode> ParseMode(std::string_view s) {
  if (s == "normal") return Mode::Normal;
  if (s == "easy") return Mode::Easy;
  return std::nullopt;
}

std::optional<std::string> Value(const std::map<std::string, std::string>& fields, const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

// Names are checked as UTF-8 before they are stored; a row written by
// other means still must not turn an answer into an error.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// What a submission came to: the API answers it as JSON, the page's forms
// as the page with its message.
struct Outcome {
  int Status = 500;
  json Body;
  std::string Message;
  int RetryAfter = 0;
};

Outcome Refused(int status, std::string message, int retryAfter = 0) {
  return {status, json{{"error", message}}, std::move(message), retryAfter};
}

http::Response Text(unsigned status, std::string text) {
  return http::MakeResponse(status, std::move(text), "text/plain; charset=utf-8");
}

http::Response ApiAnswer(const Outcome& o) {
  http::Response res = http::MakeResponse(static_cast<unsigned>(o.Status), Dump(o.Body), "application/json");
  if (o.RetryAfter > 0) res.set(Field::retry_after, std::to_string(o.RetryAfter));
  return res;
}

// What each route lets a request carry, decided from its head alone.
std::size_t BodyLimit(const http::Request& head) {
  if (head.method() == Verb::post) {
    const auto target = head.target();
    const auto path = target.substr(0, target.find('?'));
    if (path == "/api/replays") return MaxReplayBytes;
    if (path == "/submit/replay") return MaxUploadBytes;
  }
  return MaxFormBytes;
}

class Ranking {
 public:
  Ranking(const Options& options, std::unique_ptr<Store> store, std::unique_ptr<SubmissionLimiter> limit,
          const Verifier& verifier, const RoundReader& roundOf)
      : Storage(std::move(store)),
        ReplayVerifier(verifier),
        RoundOf(roundOf),
        Verification(static_cast<std::size_t>(options.Workers), static_cast<std::size_t>(options.Workers)),
        Reads(std::max<std::size_t>(4, std::thread::hardware_concurrency()), 256),
        Limit(std::move(limit)),
        Play(options.Play.empty() ? std::string(KIRRUVAT_PLAY_DIR) : options.Play),
        StyleSheetBody(std::make_shared<const std::string>(StyleSheet)),
        Font(PageFontBody()),
        Cache(*Storage) {}

  // SIGTERM: the verifications still running get a little longer, then
  // are cancelled; the pools are emptied before the engine goes.
  void StopVerification() {
    Verification.RequestStop();
    Reads.RequestStop();
  }
  void Shutdown() {
    Verification.Shutdown();
    Reads.Shutdown();
  }

  void Handle(http::Request&& req, const http::Peer& peer, http::Respond respond) {
    const forms::Target target = forms::ParseTarget(req.target());
    const std::string& path = target.Path;
    const Verb method = req.method();
    const bool get = method == Verb::get || method == Verb::head;
    if (get && path == "/") {
      bool checkDue = false;
      auto page = Cache.PageIfReady(checkDue);
      if (checkDue) CheckKeptTables();
      if (page) return respond(PageResponse(200, std::move(page)));
      return Read(respond, true, [this] { return PageResponse(200, Cache.Page()); });
    }
    if (get && path == "/ranking.css") return respond(Static(StyleSheetBody, "text/css; charset=utf-8", "no-cache"));
    if (get && path == "/fonts/page.woff2") {
      return respond(Static(Font, "font/woff2", "public, max-age=86400"));
    }
    if (get && path == "/api/scores") return Scores(target.Query, respond);
    if (get && path.starts_with("/replays/")) return ReplayFile(path, respond);
    if (get && path.starts_with("/api/entries/")) return EntryOf(path, respond);
    if (get && (path == "/play" || path.starts_with("/play/"))) return respond(Play.Answer(path, req));
    if (method == Verb::post && path == "/api/replays") {
      return SubmitReplay(ClientAddress(req, peer), Value(target.Query, "name").value_or(""), std::move(req.body()),
                          false, std::move(respond));
    }
    if (method == Verb::post && path == "/api/passwords") return respond(ApiAnswer(PasswordFromJson(req, peer)));
    if (method == Verb::post && path == "/submit/replay") {
      const auto fields = forms::ParseForm(req[Field::content_type], req.body());
      if (!fields || !fields->contains("replay"))
        return PageAnswer(respond, Refused(400, "Choose a replay file to upload."));
      std::string replay = fields->at("replay");
      return SubmitReplay(ClientAddress(req, peer), Value(*fields, "name").value_or(""), std::move(replay), true,
                          std::move(respond));
    }
    if (method == Verb::post && path == "/submit/password") {
      const auto fields = forms::ParseForm(req[Field::content_type], req.body());
      if (!fields) return PageAnswer(respond, Refused(400, "The form cannot be read."));
      return PageAnswer(respond,
                        SubmitPassword(ClientAddress(req, peer), Value(*fields, "name"), Value(*fields, "score"),
                                       Value(*fields, "mode"), Value(*fields, "password")));
    }
    respond(Text(404, "not found\n"));
  }

 private:
  static http::Response Static(const std::shared_ptr<const std::string>& body, std::string_view type,
                               std::string_view cacheControl) {
    http::Response res = http::MakeResponse(200, body, type);
    res.set(Field::cache_control, cacheControl);
    return res;
  }

  // A database fault answers 503 and leaves a line in the log; the server
  // itself carries on.
  static http::Response Unavailable(bool page) {
    http::Response res =
        page
            ? http::MakeResponse(
                  503, "<!DOCTYPE html><title>Kirruvat ranking</title><p>The ranking cannot be read just now.",
                  "text/html; charset=utf-8")
            : http::MakeResponse(503, Dump(json{{"error", "the ranking database is unavailable"}}), "application/json");
    res.set(Field::retry_after, "5");
    if (page) res.set("Content-Security-Policy", ContentSecurityPolicy);
    return res;
  }

  // Work that reads the database runs on the readers' pool, never on the
  // engine's threads; a full pool answers 503 at once.
  template <typename Work>
  void Read(const http::Respond& respond, bool page, Work work) {
    const bool taken = Reads.TryPush([respond, page, work](std::stop_token) -> WorkQueue::Then {
      http::Response res;
      try {
        res = work();
      } catch (const DatabaseError& e) {
        Log(std::string("database: ") + e.what());
        res = Unavailable(page);
      }
      return [respond, res = std::move(res)]() mutable { respond(std::move(res)); };
    });
    if (!taken) respond(Unavailable(page));
  }

  void ReplayFile(const std::string& path, const http::Respond& respond) {
    static const std::regex name(R"(/replays/(\d{1,18})\.kvr)");
    std::smatch m;
    if (!std::regex_match(path, m, name)) return respond(Text(404, "not found\n"));
    const std::string id = m[1].str();
    Read(respond, false, [this, id] {
      const auto replay = Storage->Replay(*ParseInt<std::int64_t>(id));
      if (!replay) return Text(404, "not found\n");
      http::Response res =
          http::MakeResponse(200, std::string(replay->begin(), replay->end()), "application/octet-stream");
      res.set(Field::content_disposition, "attachment; filename=\"" + id + ".kvr\"");
      return res;
    });
  }

  // One entry as the API lists it, for a page that shows one round (the
  // browser game watching it); ids as the replay files have them.
  void EntryOf(const std::string& path, const http::Respond& respond) {
    static const std::regex name(R"(/api/entries/(\d{1,18}))");
    std::smatch m;
    if (!std::regex_match(path, m, name)) return respond(ApiAnswer(Refused(404, "no such entry")));
    const std::int64_t id = *ParseInt<std::int64_t>(m[1].str());
    Read(respond, false, [this, id] {
      const auto entry = Storage->FindEntry(id);
      if (!entry) return ApiAnswer(Refused(404, "no such entry"));
      json body = EntryJson(*entry);
      body["status"] = TierName(entry->RankTier);
      return http::MakeResponse(200, Dump(body), "application/json");
    });
  }

  static Outcome Entered(const Entry& entry, bool created) {
    json body = EntryJson(entry);
    body["status"] = TierName(entry.RankTier);
    body.erase("when");
    body.erase("replay");
    const std::string rank = std::to_string(entry.Rank);
    return {created ? 201 : 200, body,
            created ? "Stored: " + entry.Name + ", " + std::to_string(entry.Score) + " points, rank " + rank + "."
                    : "This round is already in the ranking, at rank " + rank + ".",
            0};
  }

  Outcome Stored(const NewEntry& entry) {
    try {
      const Store::Added added = Storage->Add(entry);
      if (added.Created) Cache.Added(added.Stored);
      return Entered(added.Stored, added.Created);
    } catch (const DatabaseError& e) {
      Log(std::string("database: ") + e.what());
      return Refused(503, "the ranking database is unavailable; nothing was stored, try again later", 5);
    }
  }

  void SubmitReplay(const std::string& address, const std::string& rawName, std::string replay, bool page,
                    http::Respond respond) {
    auto answer = [this, page, respond](const Outcome& o) {
      if (page) return PageAnswer(respond, o);
      respond(ApiAnswer(o));
    };
    NameCheck name = CheckName(rawName);
    if (!name.Name) return answer(Refused(422, name.Message));
    const Key key = KeyOf(address);
    if (const auto refusal = Admit(key)) return answer(*refusal);
    // Verifying and storing both run on the pool: a database slower than
    // the verifiers fills the pool as well, and the next submissions get
    // 503 at once instead of piling up on the database's lock.
    const auto queued = std::chrono::steady_clock::now();
    auto job = [this, answer, queued, key, name = std::move(*name.Name),
                replay = std::move(replay)](std::stop_token stop) -> WorkQueue::Then {
      Outcome o;
      if (std::chrono::steady_clock::now() - queued > MaxQueueWait) {
        Settle(key, std::nullopt);
        o = Refused(503, "every verifier is busy; try again in a moment", 1);
      } else {
        o = VerifyAndStore(key, name, replay, VerifyControl{stop, VerifyControl{}.CpuBudget, queued + MaxVerifyTime});
      }
      return [answer, o = std::move(o)] { answer(o); };
    };
    if (!Verification.TryPush(std::move(job))) {
      Settle(key, std::nullopt);
      answer(Refused(503, "every verifier is busy; try again in a moment", 1));
    }
  }

  // The client's allowance before any work: empty when admitted, else the
  // answer (429 with the wait that will do, or 503 when the shared
  // allowance cannot be read).
  std::optional<Outcome> Admit(const Key& key) {
    try {
      const Admission a = Limit->Admit(key);
      if (a.Allowed) return std::nullopt;
      return Refused(429, "too many submissions from this address; try again later", a.RetryAfter);
    } catch (const DatabaseError& e) {
      Log(std::string("database: ") + e.what());
      return Refused(503, "the ranking database is unavailable; nothing was stored, try again later", 5);
    }
  }

  // After the work: the client pays what it cost, or nothing when it was
  // not done for it (every verifier busy, the server stopping, the
  // database down). A failure here leaves the answer as it is.
  void Settle(const Key& key, std::optional<Micros> cost) {
    try {
      if (cost)
        Limit->Charge(key, *cost);
      else
        Limit->Refund(key);
    } catch (const DatabaseError& e) {
      Log(std::string("database: ") + e.what());
    }
  }

  Outcome VerifyAndStore(const Key& key, const std::string& name, std::string_view replay,
                         const VerifyControl& control) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(replay.data()), replay.size());
    Verdict verdict;
    const Micros started = ThreadCpuTime();
    // A round already ranked is answered from the store, whatever name or
    // header its file carries, without playing it again.
    const std::string round = RoundOf(bytes);
    if (!round.empty()) {
      try {
        if (const auto known = Storage->FindRound(round)) {
          Settle(key, ThreadCpuTime() - started);
          return Entered(*known, false);
        }
      } catch (const DatabaseError& e) {
        Log(std::string("database: ") + e.what());
        Settle(key, std::nullopt);
        return Refused(503, "the ranking database is unavailable; nothing was stored, try again later", 5);
      }
    }
    try {
      verdict = ReplayVerifier(bytes, control);
    } catch (const std::exception& e) {
      verdict = {Verdict::Status::Invalid, 0, Mode::Normal, std::string("the replay cannot be read: ") + e.what()};
    }
    const Micros cost = ThreadCpuTime() - started;
    if (verdict.Result == Verdict::Status::Cancelled) {
      Settle(key, std::nullopt);
      return Refused(503, "the server is stopping or too busy; nothing was stored, try again in a moment", 5);
    }
    if (verdict.Result != Verdict::Status::Verified) {
      Settle(key, cost);
      const char* status = verdict.Result == Verdict::Status::Mismatch ? "mismatch" : "invalid";
      Outcome o = Refused(422, verdict.Message.empty() ? std::string("the replay is ") + status : verdict.Message);
      o.Body["status"] = status;
      return o;
    }
    NewEntry entry;
    entry.RankTier = Tier::Verified;
    entry.Name = name;
    entry.Score = verdict.Score;
    entry.GameMode = verdict.GameMode;
    entry.When = Now();
    entry.Sha256 = RoundOfWholeFile(bytes);
    entry.Round = round;
    entry.Replay.assign(bytes.begin(), bytes.end());
    Outcome o = Stored(entry);
    Settle(key, o.Status == 503 ? std::nullopt : std::optional(cost));
    return o;
  }

  Outcome PasswordFromJson(const http::Request& req, const http::Peer& peer) {
    const json body = json::parse(req.body(), nullptr, false);
    if (!body.is_object()) return Refused(400, "the body must be a JSON object");
    const auto text = [&](const char* key) -> std::optional<std::string> {
      const auto it = body.find(key);
      if (it == body.end()) return std::nullopt;
      if (it->is_string()) return it->get<std::string>();
      if (it->is_number_integer()) return it->dump();
      return std::nullopt;
    };
    return SubmitPassword(ClientAddress(req, peer), text("name"), text("score"), text("mode"), text("password"));
  }

  Outcome SubmitPassword(const std::string& address, const std::optional<std::string>& rawName,
                         const std::optional<std::string>& scoreText, const std::optional<std::string>& modeText,
                         const std::optional<std::string>& passwordText) {
    // Admitted first, so that a wrong pass word counts as well.
    const Key key = KeyOf(address);
    if (const auto refusal = Admit(key)) return *refusal;
    Outcome o = CheckedPassword(rawName, scoreText, modeText, passwordText);
    Settle(key, o.Status == 503 ? std::nullopt : std::optional(NominalCost));
    return o;
  }

  Outcome CheckedPassword(const std::optional<std::string>& rawName, const std::optional<std::string>& scoreText,
                          const std::optional<std::string>& modeText, const std::optional<std::string>& passwordText) {
    const NameCheck name = CheckName(rawName.value_or(""));
    if (!name.Name) return Refused(422, name.Message);
    const auto score = ParseInt<std::int32_t>(scoreText.value_or(""));
    if (!score || *score < 0) return Refused(422, "the score must be a whole number from 0");
    const auto mode = ParseMode(modeText.value_or(""));
    if (!mode) return Refused(422, "the mode must be normal or easy");
    const auto password = ParseInt<std::int32_t>(passwordText.value_or(""));
    if (!password || *password != screens::VerificationCode(*score))
      return Refused(422, "the pass word does not match the score");
    NewEntry entry;
    entry.RankTier = Tier::Password;
    entry.Name = *name.Name;
    entry.Score = *score;
    entry.GameMode = *mode;
    entry.When = Now();
    return Stored(entry);
  }

  // The lists come from the kept tables: at once on the engine's thread
  // when they are ready, else from the readers' pool.
  void Scores(const std::map<std::string, std::string>& params, const http::Respond& respond) {
    const auto param = [&](const char* key) { return Value(params, key).value_or(""); };
    const std::string tier = param("tier"), mode = param("mode"), period = param("period"), limit = param("limit");
    if (tier != "verified" && tier != "password" && !tier.empty())
      return respond(ApiAnswer(Refused(400, "tier must be verified or password")));
    if (!mode.empty() && !ParseMode(mode)) return respond(ApiAnswer(Refused(400, "mode must be normal or easy")));
    if (period != "today" && period != "all" && !period.empty())
      return respond(ApiAnswer(Refused(400, "period must be today or all")));
    int rows = Query{}.Limit;
    if (!limit.empty()) {
      const auto n = ParseInt<int>(limit);
      if (!n || *n < 1 || *n > 1000)
        return respond(ApiAnswer(Refused(400, "limit must be a whole number from 1 to 1000")));
      rows = *n;
    }
    const Tier t = tier == "password" ? Tier::Password : Tier::Verified;
    const Mode m = ParseMode(mode).value_or(Mode::Normal);
    const bool today = period == "today";
    bool checkDue = false;
    auto list = Cache.ScoresIfReady(t, m, today, rows, checkDue);
    if (checkDue) CheckKeptTables();
    if (list) return respond(http::MakeResponse(200, std::move(list), "application/json"));
    Read(respond, false, [this, t, m, today, rows] {
      return http::MakeResponse(200, Cache.Scores(t, m, today, rows), "application/json");
    });
  }

  // The kept tables are due for a look at the database: on the readers'
  // pool, while the engine serves the kept ones. A full pool or a failed
  // read leaves the check to the next request that finds it due.
  void CheckKeptTables() {
    const bool taken = Reads.TryPush([this](std::stop_token) -> WorkQueue::Then {
      try {
        Cache.CheckNow();
      } catch (const DatabaseError& e) {
        Log(std::string("database: ") + e.what());
      }
      return nullptr;
    });
    if (!taken) Cache.CheckLater();
  }

  static http::Response PageResponse(int status, std::shared_ptr<const std::string> page) {
    http::Response res = http::MakeResponse(static_cast<unsigned>(status), std::move(page), "text/html; charset=utf-8");
    res.set("Content-Security-Policy", ContentSecurityPolicy);
    return res;
  }

  // The page's face, cut to its own characters when the server was built.
  static std::shared_ptr<const std::string> PageFontBody() {
    const std::span<const std::uint8_t> face = server::PageFont(0);
    return std::make_shared<const std::string>(reinterpret_cast<const char*>(face.data()), face.size());
  }

  // The entry is in, or it is refused; either way the page shows the
  // tables as they are now, with the outcome above them.
  void PageAnswer(const http::Respond& respond, const Outcome& o) {
    std::string text = o.Message;
    if (!text.empty() && o.Status >= 400)
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    Read(respond, true, [this, error = o.Status >= 400, text, status = o.Status, retryAfter = o.RetryAfter] {
      http::Response res = PageResponse(status, std::make_shared<const std::string>(Cache.Page({error, text})));
      if (retryAfter > 0) res.set(Field::retry_after, std::to_string(retryAfter));
      return res;
    });
  }

  std::unique_ptr<Store> Storage;
  const Verifier& ReplayVerifier;
  const RoundReader& RoundOf;
  WorkQueue Verification;
  WorkQueue Reads;
  std::unique_ptr<SubmissionLimiter> Limit;
  PlaySite Play;
  std::shared_ptr<const std::string> StyleSheetBody;
  std::shared_ptr<const std::string> Font;
  RankingCache Cache;
};

// The cores this process may run on (taskset, a cgroup's cpuset), which
// may be fewer than the machine has: one engine thread for each.
int UsableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) return CPU_COUNT(&cpus);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// SQLite maps its -shm file (and may map the database): a file that
// shrinks under the server or a disk that cannot back a page ends the
// process with SIGBUS. The log then says so in one line before the
// process ends as the signal would end it.
void NameABusError(int) {
  static constexpr char line[] =
      "kirruvat-ranking: SIGBUS: a mapped database file (the SQLite -shm or the database) can no longer be read or "
      "written: the disk is full, or the file was cut short or replaced under the server; stopping\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, line, sizeof line - 1);
  signal(SIGBUS, SIG_DFL);
  raise(SIGBUS);
}

// Thousands of connections each hold a descriptor: the soft limit (often
// 1024) is raised to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int RunServer(const std::vector<std::string>& args, const Verifier& verifier, const RoundReader& roundOf) {
  const ParsedOptions parsed = ParseOptions(args);
  if (!parsed.Read) {
    std::cerr << "kirruvat-ranking: " << parsed.Error << "\n";
    return 2;
  }
  Options options = *parsed.Read;
  if (options.Help) {
    std::cout << UsageText;
    return 0;
  }
  if (options.Workers == 0) options.Workers = UsableCores();

  // The signals are taken by one thread of ours, so none lands inside a
  // request; broken connections are errors, not signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGBUS, NameABusError);
  RaiseDescriptorLimit();

  std::unique_ptr<Store> store;
  try {
    store = OpenStore(options.Db, roundOf);
  } catch (const std::exception& e) {
    std::cerr << "kirruvat-ranking: cannot open the database: " << e.what() << "\n";
    return 1;
  }
  std::unique_ptr<SubmissionLimiter> limit;
  try {
    limit = OpenLimiter(options.Db, options.SubmissionsPerMinute);
  } catch (const std::exception& e) {
    std::cerr << "kirruvat-ranking: cannot open the database: " << e.what() << "\n";
    return 1;
  }
  Ranking ranking(options, std::move(store), std::move(limit), verifier, roundOf);

  http::Limits limits;
  limits.BodyBytes = BodyLimit;
  limits.Refusal = [](unsigned status, std::string_view message, std::string_view target) {
    http::Response res = target.starts_with("/api/")
                             ? ApiAnswer(Refused(static_cast<int>(status), std::string(message)))
                             : Text(status, std::string(message) + "\n");
    res.set("X-Content-Type-Options", "nosniff");
    return res;
  };
  http::Engine engine(limits, [&ranking](http::Request&& req, const http::Peer& peer, http::Respond respond) {
    // Every answer says what it is and is not to be sniffed as anything
    // else; a handler that fails answers 500 and leaves a line.
    http::Respond marked = [respond = std::move(respond)](http::Response res) {
      res.set("X-Content-Type-Options", "nosniff");
      respond(std::move(res));
    };
    try {
      ranking.Handle(std::move(req), peer, marked);
    } catch (const std::exception& e) {
      Log(std::string("request failed: ") + e.what());
      marked(Text(500, "internal error\n"));
    }
  });
  if (const std::string error = engine.Listen(options.Host, options.Port); !error.empty()) {
    std::cerr << "kirruvat-ranking: cannot listen on " << options.Host << ":" << options.Port << ": " << error << "\n";
    return 1;
  }

  std::mutex stopMutex;
  std::condition_variable served;
  bool done = false;
  std::thread signalWatcher([&, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    Log("stopping: no new connections; finishing the requests in flight");
    engine.Stop(StopGrace);
    std::unique_lock lock(stopMutex);
    if (!served.wait_for(lock, StopFinishTime, [&] { return done; })) ranking.StopVerification();
  });

  std::cout << "kirruvat-ranking: listening on http://" << options.Host << ":" << engine.Port() << " with "
            << Redacted(options.Db) << std::endl;
  engine.Run(UsableCores());
  {
    std::lock_guard lock(stopMutex);
    done = true;
  }
  served.notify_all();
  signalWatcher.join();
  ranking.StopVerification();
  ranking.Shutdown();
  Log("stopped");
  return 0;
}

}  // namespace kirruvat::ranking
