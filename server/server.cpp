// The HTTP side of the ranking: routes, limits, the answers of the API and
// of the page's forms, and the orderly stop on SIGTERM.
#include "server/server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "screens/verification.h"
#include "server/names.h"
#include "server/options.h"
#include "server/page.h"
#include "server/play_site.h"
#include "server/pools.h"
#include "server/rate_limit.h"
#include "server/store.h"

namespace kirruvat::ranking {

namespace {

using nlohmann::json;

constexpr std::size_t MaxReplayBytes = 1 << 20;
constexpr std::size_t MaxFormBytes = 4 << 10;
// A replay upload through the page: the file and the multipart framing.
constexpr std::size_t MaxBodyBytes = MaxReplayBytes + MaxFormBytes;
constexpr const char* FontPath = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

void Log(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "kirruvat-ranking: " << line << std::endl;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }
std::int64_t StartOfUtcDay(std::int64_t t) { return t - ((t % 86400) + 86400) % 86400; }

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

// Behind the reverse proxy every request comes from loopback; the proxy
// names the real client in X-Real-IP, which is believed only from there.
std::string ClientAddress(const httplib::Request& req) {
  const bool loopback =
      req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" || req.remote_addr.starts_with("::ffff:127.");
  if (loopback && req.has_header("X-Real-IP")) return req.get_header_value("X-Real-IP");
  return req.remote_addr;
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

// Names are checked as UTF-8 before they are stored; a row written by
// other means still must not turn an answer into an error.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json EntryJson(const Entry& e) {
  json j = {{"id", e.id},       {"rank", e.rank},           {"name", e.name},
            {"score", e.score}, {"mode", ModeName(e.mode)}, {"when", UtcText(e.when)}};
  if (e.tier == Tier::Verified) j["replay"] = "/replays/" + std::to_string(e.id) + ".kvr";
  return j;
}

// What a submission came to: the API answers it as JSON, the page's forms
// as the page with its message.
struct Outcome {
  int status = 500;
  json body;
  std::string message;
  int retryAfter = 0;
};

Outcome Refused(int status, std::string message, int retryAfter = 0) {
  return {status, json{{"error", message}}, std::move(message), retryAfter};
}

class Ranking {
 public:
  Ranking(const Options& options, std::unique_ptr<Store> store, const Verifier& verifier)
      : store_(std::move(store)),
        verifier_(verifier),
        verification_(static_cast<std::size_t>(options.workers)),
        limit_(options.submissionsPerMinute) {
    std::ifstream font(FontPath, std::ios::binary);
    if (font) font_.assign(std::istreambuf_iterator<char>(font), {});
  }

  void StopVerification() { verification_.Shutdown(); }

  void Routes(httplib::Server& http) {
    http.Get("/", [this](const httplib::Request&, httplib::Response& res) { Page(res, {}, 200); });
    http.Get("/ranking.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(StyleSheet, "text/css; charset=utf-8");
    });
    http.Get("/fonts/ipagp.ttf", [this](const httplib::Request&, httplib::Response& res) {
      if (font_.empty()) return NotFound(res);
      res.set_header("Cache-Control", "public, max-age=86400");
      res.set_content(font_, "font/ttf");
    });
    http.Get(R"(/replays/(\d{1,18})\.kvr)", [this](const httplib::Request& req, httplib::Response& res) {
      Guarded(res, false, [&] {
        const auto replay = store_->Replay(*ParseInt<std::int64_t>(req.matches[1].str()));
        if (!replay) return NotFound(res);
        res.set_header("Content-Disposition", "attachment; filename=\"" + req.matches[1].str() + ".kvr\"");
        res.set_content(std::string(replay->begin(), replay->end()), "application/octet-stream");
      });
    });
    http.Get("/api/scores", [this](const httplib::Request& req, httplib::Response& res) { Scores(req, res); });
    http.Post("/api/replays", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.body.size() > MaxReplayBytes) return Api(res, Refused(413, "a replay is at most 1 MiB"));
      Api(res, SubmitReplay(ClientAddress(req), req.get_param_value("name"), req.body));
    });
    http.Post("/api/passwords", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.body.size() > MaxFormBytes) return Api(res, Refused(413, "a pass-word entry is at most 4 KiB"));
      const json body = json::parse(req.body, nullptr, false);
      if (!body.is_object()) return Api(res, Refused(400, "the body must be a JSON object"));
      const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = body.find(key);
        if (it == body.end()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number_integer()) return it->dump();
        return std::nullopt;
      };
      Api(res, SubmitPassword(ClientAddress(req), text("name"), text("score"), text("mode"), text("password")));
    });
    http.Post("/submit/replay", [this](const httplib::Request& req, httplib::Response& res) {
      if (!req.has_file("replay")) return PageAnswer(res, Refused(400, "Choose a replay file to upload."));
      const std::string& replay = req.get_file_value("replay").content;
      if (replay.size() > MaxReplayBytes) return PageAnswer(res, Refused(413, "A replay is at most 1 MiB."));
      PageAnswer(res, SubmitReplay(ClientAddress(req), FormValue(req, "name").value_or(""), replay));
    });
    http.Post("/submit/password", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.body.size() > MaxFormBytes) return PageAnswer(res, Refused(413, "The form is at most 4 KiB."));
      PageAnswer(res, SubmitPassword(ClientAddress(req), FormValue(req, "name"), FormValue(req, "score"),
                                     FormValue(req, "mode"), FormValue(req, "password")));
    });
  }

 private:
  static void NotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
  }

  // Url-encoded fields arrive as parameters, multipart ones as parts.
  static std::optional<std::string> FormValue(const httplib::Request& req, const char* key) {
    if (req.has_param(key)) return req.get_param_value(key);
    if (req.has_file(key)) return req.get_file_value(key).content;
    return std::nullopt;
  }

  // A database fault answers 503 and leaves a line in the log; the server
  // itself carries on.
  template <typename Work>
  void Guarded(httplib::Response& res, bool page, Work work) {
    try {
      work();
    } catch (const DatabaseError& e) {
      Log(std::string("database: ") + e.what());
      res.status = 503;
      res.set_header("Retry-After", "5");
      if (page) res.set_header("Content-Security-Policy", ContentSecurityPolicy);
      if (page)
        res.set_content("<!DOCTYPE html><title>Kirruvat ranking</title><p>The ranking cannot be read just now.",
                        "text/html; charset=utf-8");
      else
        res.set_content(json{{"error", "the ranking database is unavailable"}}.dump(), "application/json");
    }
  }

  Outcome Stored(const NewEntry& entry) {
    try {
      const Store::Added added = store_->Add(entry);
      json body = EntryJson(added.entry);
      body["status"] = TierName(added.entry.tier);
      body.erase("when");
      body.erase("replay");
      const std::string rank = std::to_string(added.entry.rank);
      return {added.created ? 201 : 200, body,
              added.created ? "Stored: " + added.entry.name + ", " + std::to_string(added.entry.score) +
                                  " points, rank " + rank + "."
                            : "This replay is already in the ranking, at rank " + rank + ".",
              0};
    } catch (const DatabaseError& e) {
      Log(std::string("database: ") + e.what());
      return Refused(503, "the ranking database is unavailable; nothing was stored, try again later", 5);
    }
  }

  Outcome SubmitReplay(const std::string& address, const std::string& rawName, std::string_view replay) {
    if (!limit_.Allow(address)) return Refused(429, "too many submissions from this address; wait a minute", 60);
    const NameCheck name = CheckName(rawName);
    if (!name.name) return Refused(422, name.message);
    // Verifying and storing both run on the pool: a database slower than
    // the verifiers fills the pool as well, and the next submissions get
    // 503 at once instead of piling up on the database's lock.
    auto pending = verification_.TrySubmit([this, &name, replay] { return VerifyAndStore(*name.name, replay); });
    if (!pending) return Refused(503, "every verifier is busy; try again in a moment", 1);
    return pending->get();
  }

  Outcome VerifyAndStore(const std::string& name, std::string_view replay) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(replay.data()), replay.size());
    Verdict verdict;
    try {
      verdict = verifier_(bytes, VerifyControl{});
    } catch (const std::exception& e) {
      verdict = {Verdict::Status::Invalid, 0, Mode::Normal, std::string("the replay cannot be read: ") + e.what()};
    }
    if (verdict.status != Verdict::Status::Verified) {
      const char* status = verdict.status == Verdict::Status::Mismatch ? "mismatch" : "invalid";
      Outcome o = Refused(422, verdict.message.empty() ? std::string("the replay is ") + status : verdict.message);
      o.body["status"] = status;
      return o;
    }
    NewEntry entry;
    entry.tier = Tier::Verified;
    entry.name = name;
    entry.score = verdict.score;
    entry.mode = verdict.mode;
    entry.when = Now();
    entry.sha256 = Sha256Hex(replay);
    entry.replay.assign(bytes.begin(), bytes.end());
    return Stored(entry);
  }

  Outcome SubmitPassword(const std::string& address, const std::optional<std::string>& rawName,
                         const std::optional<std::string>& scoreText, const std::optional<std::string>& modeText,
                         const std::optional<std::string>& passwordText) {
    if (!limit_.Allow(address)) return Refused(429, "too many submissions from this address; wait a minute", 60);
    const NameCheck name = CheckName(rawName.value_or(""));
    if (!name.name) return Refused(422, name.message);
    const auto score = ParseInt<std::int32_t>(scoreText.value_or(""));
    if (!score || *score < 0) return Refused(422, "the score must be a whole number from 0");
    const auto mode = ParseMode(modeText.value_or(""));
    if (!mode) return Refused(422, "the mode must be normal or easy");
    const auto password = ParseInt<std::int32_t>(passwordText.value_or(""));
    if (!password || *password != screens::VerificationCode(*score))
      return Refused(422, "the pass word does not match the score");
    NewEntry entry;
    entry.tier = Tier::Password;
    entry.name = *name.name;
    entry.score = *score;
    entry.mode = *mode;
    entry.when = Now();
    return Stored(entry);
  }

  void Scores(const httplib::Request& req, httplib::Response& res) {
    Query q;
    const auto tier = req.get_param_value("tier"), mode = req.get_param_value("mode"),
               period = req.get_param_value("period"), limit = req.get_param_value("limit");
    if (tier != "verified" && tier != "password" && !tier.empty())
      return Api(res, Refused(400, "tier must be verified or password"));
    q.tier = tier == "password" ? Tier::Password : Tier::Verified;
    if (!mode.empty() && !ParseMode(mode)) return Api(res, Refused(400, "mode must be normal or easy"));
    q.mode = ParseMode(mode).value_or(Mode::Normal);
    if (period != "today" && period != "all" && !period.empty())
      return Api(res, Refused(400, "period must be today or all"));
    if (period == "today") q.since = StartOfUtcDay(Now());
    if (!limit.empty()) {
      const auto n = ParseInt<int>(limit);
      if (!n || *n < 1 || *n > 1000) return Api(res, Refused(400, "limit must be a whole number from 1 to 1000"));
      q.limit = *n;
    }
    Guarded(res, false, [&] {
      json list = json::array();
      for (const Entry& e : store_->List(q)) list.push_back(EntryJson(e));
      res.set_content(Dump(list), "application/json");
    });
  }

  void Page(httplib::Response& res, const PageMessage& message, int status) {
    Guarded(res, true, [&] {
      std::vector<Table> tables;
      const std::int64_t today = StartOfUtcDay(Now());
      for (const Tier tier : {Tier::Verified, Tier::Password}) {
        for (const Mode mode : {Mode::Normal, Mode::Easy}) {
          for (const bool isToday : {true, false}) {
            Query q{tier, mode, isToday ? std::optional(today) : std::nullopt, 20};
            tables.push_back({tier, mode, isToday, store_->List(q)});
          }
        }
      }
      res.status = status;
      res.set_header("Content-Security-Policy", ContentSecurityPolicy);
      res.set_content(RenderPage(tables, message, !font_.empty()), "text/html; charset=utf-8");
    });
  }

  static void Api(httplib::Response& res, const Outcome& o) {
    res.status = o.status;
    if (o.retryAfter > 0) res.set_header("Retry-After", std::to_string(o.retryAfter));
    res.set_content(Dump(o.body), "application/json");
  }

  void PageAnswer(httplib::Response& res, const Outcome& o) {
    // The entry is in, or it is refused; either way the page shows the
    // tables as they are now, with the outcome above them.
    std::string text = o.message;
    if (!text.empty() && o.status >= 400)
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    Page(res, {o.status >= 400, text}, o.status);
    if (o.retryAfter > 0) res.set_header("Retry-After", std::to_string(o.retryAfter));
  }

  std::unique_ptr<Store> store_;
  const Verifier& verifier_;
  VerificationPool<Outcome> verification_;
  RateLimit limit_;
  std::string font_;
};

}  // namespace

int RunServer(const std::vector<std::string>& args, const Verifier& verifier, const RoundReader& /*roundOf*/) {
  const ParsedOptions parsed = ParseOptions(args);
  if (!parsed.options) {
    std::cerr << "kirruvat-ranking: " << parsed.error << "\n";
    return 2;
  }
  Options options = *parsed.options;
  if (options.help) {
    std::cout << UsageText;
    return 0;
  }
  if (options.workers == 0) options.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  // The signals are taken by one thread of ours, so none lands inside a
  // request; broken connections are errors, not signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Store> store;
  try {
    store = OpenStore(options.db);
  } catch (const std::exception& e) {
    std::cerr << "kirruvat-ranking: cannot open the database: " << e.what() << "\n";
    return 1;
  }
  Ranking ranking(options, std::move(store), verifier);

  httplib::Server http;
  // Keep-alive connections each hold one thread while they stay open, so
  // there are threads for many more connections than cores (most of them
  // idle, waiting for the client); past them connections wait in a
  // bounded queue. A quiet connection is closed after five seconds, a slow
  // one after five seconds without progress, and every connection after a
  // hundred requests, so that waiting ones get their turn.
  const std::size_t connectionThreads = std::max<std::size_t>(256, 16 * std::thread::hardware_concurrency());
  http.new_task_queue = [connectionThreads] { return new ConnectionQueue(connectionThreads, 4 * connectionThreads); };
  // Answers go out whole at once: without this, Nagle's algorithm holds
  // the body back for the client's delayed acknowledgement, 40 ms each.
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(100);
  http.set_keep_alive_timeout(5);
  http.set_read_timeout(5, 0);
  http.set_write_timeout(5, 0);
  http.set_payload_max_length(MaxBodyBytes);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      const char* text = res.status == 413   ? "the request is too large\n"
                         : res.status == 404 ? "not found\n"
                                             : "the request cannot be served\n";
      res.set_content(text, "text/plain; charset=utf-8");
    }
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Log(std::string("request failed: ") + e.what());
    } catch (...) {
      Log("request failed");
    }
    res.status = 500;
    res.set_content("internal error\n", "text/plain; charset=utf-8");
  });
  ranking.Routes(http);
  const PlaySite play(options.play.empty() ? std::string(KIRRUVAT_PLAY_DIR) : options.play);
  play.Routes(http);

  int port = options.port;
  if (port == 0) {
    port = http.bind_to_any_port(options.host);
    if (port < 0) port = 0;
  } else if (!http.bind_to_port(options.host, port)) {
    port = 0;
  }
  if (port == 0) {
    std::cerr << "kirruvat-ranking: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }

  std::thread signalWatcher([&http, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    Log("stopping: finishing the requests in flight");
    // A signal that comes before the server has started listening would
    // otherwise be lost: stop() acts only on a running server.
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    http.stop();
  });
  signalWatcher.detach();

  std::cout << "kirruvat-ranking: listening on http://" << options.host << ":" << port << " with "
            << Redacted(options.db) << std::endl;
  const bool served = http.listen_after_bind();
  ranking.StopVerification();
  if (!served) {
    std::cerr << "kirruvat-ranking: the listening socket failed\n";
    return 1;
  }
  Log("stopped");
  return 0;
}

}  // namespace kirruvat::ranking
