// The ranking server as players and operators meet it: a real server
// process on loopback, over a real SQLite file and a real PostgreSQL
// server, the same cases on both.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "screens/verification.h"
#include "server/store.h"

namespace kirruvat::ranking {
namespace {

using nlohmann::json;
using testing::MakeTempDir;
using testing::PostgresCluster;
using testing::ServerProcess;
namespace fs = std::filesystem;

std::string Replay(int score, const std::string& extra = "") {
  return "KVR-TEST-DOUBLE score=" + std::to_string(score) + " mode=normal result=ok " + extra;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rounds recorded by the runner, each once per run of this program.
struct Rounds {
  std::string Golden;           // the golden round: normal mode, 548 points, played to the game-over screen
  std::string Easy;             // the golden round's steering in easy mode, played to its longer time-out
  std::string LeftWithAltDown;  // the golden round left with Alt+Down during play
  std::string CutShort;         // the golden round, the run ended before the time-out
};

const fs::path GoldenDir = KIRRUVAT_SOURCE_DIR "/tests/golden";

// The golden script's commands from frame `from` up to, not including, `to`.
std::string GoldenScript(std::uint64_t from, std::uint64_t to) {
  std::istringstream lines(ReadFile(GoldenDir / "round.script"));
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::uint64_t frame = 0;
    if (words >> frame && frame >= from && frame < to) kept += line + "\n";
  }
  return kept;
}

// round-1.kvr of one run of the runner in a folder of its own: the golden
// seed, `frames` frames, `script`.
std::string Record(const std::string& frames, const std::string& script) {
  const fs::path dir = MakeTempDir("kirruvat-record");
  std::ofstream(dir / "run.script") << script;
  std::ofstream(dir / "hisc.txt") << 0;
  std::istringstream argsFile(ReadFile(GoldenDir / "round.args"));
  std::string seed;
  for (std::string word; argsFile >> word;) {
    if (word == "--seed") argsFile >> seed;
  }
  const std::string command = "cd '" + dir.string() + "' && '" KIRRUVAT_SIM "' --seed " + seed + " --frames " + frames +
                              " --script run.script --record . > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string replay = ReadFile(dir / "round-1.kvr");
  fs::remove_all(dir);
  return replay;
}

const Rounds& RecordedRounds() {
  static const Rounds rounds = [] {
    Rounds r;
    std::istringstream argsFile(ReadFile(GoldenDir / "round.args"));
    std::string goldenFrames;
    for (std::string word; argsFile >> word;) {
      if (word == "--frames") argsFile >> goldenFrames;
    }
    r.Golden = Record(goldenFrames, GoldenScript(0, UINT64_MAX));
    // Button 2 on the title chooses easy mode, whose time-out comes at
    // frame 5640; button 1 at 5760 leaves its game-over screen.
    r.Easy = Record("6000", "5 hold button1\n7 release button1\n67 hold button2\n108 release button2\n" +
                                GoldenScript(320, 4000) + "5760 hold button1\n5764 release button1\n");
    r.LeftWithAltDown = Record("1600", GoldenScript(0, 1500) + "1500 key Down alt\n");
    r.CutShort = Record("1500", GoldenScript(0, UINT64_MAX));
    return r;
  }();
  return rounds;
}

// The final Score a replay claims, from its end record (30 bytes from the
// end, the score at offset 2).
std::int32_t ClaimedScore(const std::string& replay) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(replay[replay.size() - 28 + i]);
  return static_cast<std::int32_t>(value);
}

PostgresCluster& SharedCluster() {
  static PostgresCluster cluster;
  return cluster;
}

enum class Backend { Sqlite, Postgres };
void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL"); }

// One fresh database per test, on the chosen back end.
class RankingTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    Dir = MakeTempDir("kirruvat-ranking");
    if (GetParam() == Backend::Sqlite) {
      Db = "sqlite:" + (Dir / "ranking.db").string();
    } else {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string name = std::string("t_") + info->name();
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      Db = SharedCluster().CreateDatabase(name);
    }
  }
  void TearDown() override {
    Server.reset();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }

  ServerProcess& Start(std::vector<std::string> extra = {}, const std::string& program = testing::TestDoubleServer()) {
    std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--db", Db, "--submissions-per-minute", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    Server = std::make_unique<ServerProcess>(args, Dir / "server.log");
    return *Server;
  }

  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", Server->Port());
    c.set_read_timeout(20, 0);
    return c;
  }
  httplib::Result PostReplay(const std::string& name, const std::string& body) const {
    return Client().Post("/api/replays?name=" + httplib::detail::encode_query_param(name), body,
                         "application/octet-stream");
  }
  httplib::Result PostPassword(const std::string& name, std::int32_t score, std::int32_t password,
                               const std::string& mode = "normal") const {
    const json body = {{"name", name}, {"score", score}, {"mode", mode}, {"password", std::to_string(password)}};
    return Client().Post("/api/passwords", body.dump(), "application/json");
  }
  json Scores(const std::string& query) const {
    auto r = Client().Get("/api/scores?" + query);
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    return json::parse(r->body);
  }

  fs::path Dir;
  std::string Db;
  std::unique_ptr<ServerProcess> Server;
};

TEST_P(RankingTest, SubmissionsAreVerifiedStoredOnceAndRefusedWithReasons) {
  Start();
  const std::string replay = Replay(5000);
  auto first = PostReplay("Tolb", replay);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 201) << first->body;
  EXPECT_EQ(first->get_header_value("Content-Type"), "application/json");
  const json entry = json::parse(first->body);
  EXPECT_EQ(entry["name"], "Tolb");
  EXPECT_EQ(entry["score"], 5000);
  EXPECT_EQ(entry["mode"], "normal");
  EXPECT_EQ(entry["status"], "verified");
  EXPECT_EQ(entry["rank"], 1);

  // The same file again, even under another name, is the same entry.
  auto again = PostReplay("Someone else", replay);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(json::parse(again->body)["id"], entry["id"]);

  struct Refusal {
    const char* What;
    std::string Body;
    int Status;
    const char* Verdict;
  };
  const Refusal refusals[] = {
      {"tampered", "KVR-TEST-DOUBLE score=9999 mode=normal result=mismatch", 422, "mismatch"},
      {"garbage",
       "\x7f"
       "ELF not a replay at all",
       422, "invalid"},
      {"empty", "", 422, "invalid"},
      {"oversized", Replay(1) + std::string(1 << 20, 'x'), 413, nullptr},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.What);
    auto answer = PostReplay("Cheat", r.Body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, r.Status);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    if (r.Verdict) {
      const json body = json::parse(answer->body);
      EXPECT_EQ(body["status"], r.Verdict);
      EXPECT_FALSE(body["error"].get<std::string>().empty());
    }
  }

  const json verified = Scores("tier=verified&mode=normal&period=all");
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(verified[0]["name"], "Tolb");
  EXPECT_EQ(verified[0]["rank"], 1);
  const std::string url = verified[0]["replay"];
  auto file = Client().Get(url);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(file->body, replay);
  EXPECT_EQ(Client().Get("/replays/999999.kvr")->status, 404);
}

// What a page that plays one ranked round asks for: the entry by its id,
// with its rank, and a watch link for every proven round on the ranking
// page. Ids come from anyone: only the ranking's own kind is looked up.
TEST_P(RankingTest, EachEntryIsFoundByItsIdAndProvenOnesCanBeWatched) {
  Start();
  auto low = PostReplay("Tolb <b>", Replay(5000));
  auto high = PostReplay("Sako", Replay(6000));
  auto quoted = PostPassword("Pass", 70, screens::VerificationCode(70));
  ASSERT_TRUE(low && high && quoted);
  ASSERT_EQ(low->status, 201);
  ASSERT_EQ(quoted->status, 201);
  const std::int64_t lowId = json::parse(low->body)["id"];
  const std::int64_t quotedId = json::parse(quoted->body)["id"];

  auto found = Client().Get("/api/entries/" + std::to_string(lowId));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->status, 200) << found->body;
  EXPECT_EQ(found->get_header_value("Content-Type"), "application/json");
  const json entry = json::parse(found->body);
  EXPECT_EQ(entry["name"], "Tolb <b>");
  EXPECT_EQ(entry["score"], 5000);
  EXPECT_EQ(entry["rank"], 2);
  EXPECT_EQ(entry["mode"], "normal");
  EXPECT_EQ(entry["status"], "verified");
  EXPECT_EQ(entry["replay"], "/replays/" + std::to_string(lowId) + ".kvr");
  const json pass = json::parse(Client().Get("/api/entries/" + std::to_string(quotedId))->body);
  EXPECT_EQ(pass["status"], "password");
  EXPECT_FALSE(pass.contains("replay"));

  const std::string page = Client().Get("/")->body;
  EXPECT_NE(page.find("href=\"/play/?watch=" + std::to_string(lowId) + "\">watch</a>"), std::string::npos);
  EXPECT_EQ(page.find("?watch=" + std::to_string(quotedId) + "\""), std::string::npos) << "a pass word proves no round";

  const std::vector<std::string> unknown = {"/api/entries/999999",
                                            "/api/entries/",
                                            "/api/entries/abc",
                                            "/api/entries/-1",
                                            "/api/entries/1.5",
                                            "/api/entries/1e3",
                                            "/api/entries/%31",
                                            "/api/entries/1/x",
                                            "/api/entries/1%00",
                                            "/api/entries/" + std::string(19, '9'),
                                            "/api/entries/" + std::to_string(lowId) + "'--"};
  for (const std::string& path : unknown) {
    SCOPED_TRACE(path);
    auto r = Client().Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
}

// Replays recorded by the runner, judged by the real program with the
// game's own rules: what re-simulates to its claim and reached the
// game-over screen is ranked, in its mode; anything else is refused with
// the verifier's reason.
TEST_P(RankingTest, RecordedRoundsAreRankedByTheGamesOwnVerifier) {
  const Rounds& rounds = RecordedRounds();
  ASSERT_FALSE(rounds.Golden.empty());
  Start({}, testing::RealServer());

  auto first = PostReplay("Tolb", rounds.Golden);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 201) << first->body;
  const json entry = json::parse(first->body);
  EXPECT_EQ(entry["score"], 548);
  EXPECT_EQ(entry["mode"], "normal");
  EXPECT_EQ(entry["status"], "verified");
  EXPECT_EQ(entry["rank"], 1);
  auto again = PostReplay("Someone else", rounds.Golden);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(json::parse(again->body)["id"], entry["id"]);
  EXPECT_EQ(json::parse(again->body)["name"], "Tolb");

  ASSERT_FALSE(rounds.Easy.empty());
  const std::int32_t easyScore = ClaimedScore(rounds.Easy);
  ASSERT_GT(easyScore, 0) << "the easy round scores nothing: it no longer steers anywhere";
  auto easy = PostReplay("Sako", rounds.Easy);
  ASSERT_TRUE(easy);
  ASSERT_EQ(easy->status, 201) << easy->body;
  EXPECT_EQ(json::parse(easy->body)["mode"], "easy");
  EXPECT_EQ(json::parse(easy->body)["score"], easyScore);
  EXPECT_EQ(json::parse(easy->body)["rank"], 1);

  const std::string& golden = rounds.Golden;
  const auto patched = [&](std::size_t at, char value) {
    std::string b = golden;
    b[at] = value;
    return b;
  };
  struct Refusal {
    const char* What;
    std::string Body;
    const char* Status;
    const char* Mentions;
  };
  const Refusal refusals[] = {
      {"claimed score one more", patched(golden.size() - 28, static_cast<char>(golden[golden.size() - 28] + 1)),
       "mismatch", "the re-simulated score is 548, the file claims 549"},
      {"cut in the middle", golden.substr(0, golden.size() / 2), "invalid", "truncated"},
      {"last byte missing", golden.substr(0, golden.size() - 1), "invalid", "truncated"},
      {"wrong magic", patched(0, 'X'), "invalid", "wrong magic"},
      {"left with Alt+Down", rounds.LeftWithAltDown, "invalid", "only finished rounds are ranked"},
      {"cut short by the run's end", rounds.CutShort, "invalid", "only finished rounds are ranked"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.What);
    ASSERT_FALSE(r.Body.empty());
    auto answer = PostReplay("Cheat", r.Body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422) << answer->body;
    if (answer->status != 422) continue;
    const json body = json::parse(answer->body);
    EXPECT_EQ(body["status"], r.Status);
    EXPECT_NE(body["error"].get<std::string>().find(r.Mentions), std::string::npos) << body["error"];
  }

  const json normal = Scores("tier=verified&mode=normal&period=all");
  ASSERT_EQ(normal.size(), 1u) << normal;
  EXPECT_EQ(normal[0]["name"], "Tolb");
  EXPECT_EQ(normal[0]["score"], 548);
  EXPECT_EQ(normal[0]["rank"], 1);
  auto file = Client().Get(normal[0]["replay"].get<std::string>());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_TRUE(file->body == golden) << "the replay downloaded is not the one submitted";
  const json easyList = Scores("tier=verified&mode=easy&period=today");
  ASSERT_EQ(easyList.size(), 1u) << easyList;
  EXPECT_EQ(easyList[0]["name"], "Sako");
  EXPECT_TRUE(Client().Get(easyList[0]["replay"].get<std::string>())->body == rounds.Easy);
}

TEST_P(RankingTest, PassWordsAreCheckedWithTheGameOverScreensCode) {
  Start();
  const std::int32_t score = 48210;
  auto right = PostPassword("Tolb", score, screens::VerificationCode(score), "easy");
  ASSERT_TRUE(right);
  ASSERT_EQ(right->status, 201) << right->body;
  EXPECT_EQ(json::parse(right->body)["status"], "password");
  EXPECT_EQ(PostPassword("Tolb", score, screens::VerificationCode(score) + 1, "easy")->status, 422);
  EXPECT_EQ(PostPassword("Tolb", score + 1, screens::VerificationCode(score), "easy")->status, 422);
  // A score so large that the game's product wraps around shows a code with
  // a minus sign; the game's own arithmetic accepts it all the same.
  const std::int32_t huge = 2000000000;
  ASSERT_LT(screens::VerificationCode(huge), 1000);
  EXPECT_EQ(PostPassword("Wrapped", huge, screens::VerificationCode(huge), "easy")->status, 201);

  // Malformed entries are refused, not guessed at.
  auto post = [&](const std::string& body) {
    return Client().Post("/api/passwords", body, "application/json")->status;
  };
  EXPECT_EQ(post("not json"), 400);
  EXPECT_EQ(post(R"({"name":"a","score":10,"mode":"hard","password":"1"})"), 422);
  EXPECT_EQ(post(R"({"name":"a","score":-5,"mode":"normal","password":"1"})"), 422);
  EXPECT_EQ(post(R"({"name":"a","score":"ten","mode":"normal","password":"1"})"), 422);
  EXPECT_EQ(post("{\"name\":\"" + std::string(5000, 'a') + "\"}"), 413);

  const json easy = Scores("tier=password&mode=easy&period=today");
  ASSERT_EQ(easy.size(), 2u);
  EXPECT_EQ(easy[0]["score"], huge);
  EXPECT_EQ(easy[1]["score"], score);
  EXPECT_FALSE(easy[0].contains("replay"));
  EXPECT_TRUE(Scores("tier=password&mode=normal&period=all").empty());
  EXPECT_TRUE(Scores("tier=verified&mode=easy&period=all").empty());
  EXPECT_EQ(Client().Get("/api/scores?tier=gold")->status, 400);
}

TEST_P(RankingTest, HostileNamesAreRefusedOrShownEscaped) {
  Start();
  struct Case {
    const char* What;
    std::string Name;
    int Status;
  };
  const Case cases[] = {
      {"markup", "<script>x</script>", 201},
      {"trimmed", "  Tolb  ", 201},
      {"twenty Japanese characters", "スコアとパスワードをメモして、インターネ", 201},
      {"twenty-one characters", "スコアとパスワードをメモして、インターネッ", 422},
      {"200 characters", std::string(200, 'a'), 422},
      {"only blanks", "   ", 422},
      {"empty", "", 422},
      {"control character",
       "ab\x01"
       "c",
       422},
      {"line break", "ab\ncd", 422},
      {"right-to-left mark", "abc\u200F", 422},
      {"right-to-left override", "\u202Eabc", 422},
      {"broken UTF-8", "ab\xC3", 422},
  };
  int score = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto r = PostReplay(c.Name, Replay(++score));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status) << r->body;
    if (c.Status == 422) {
      EXPECT_FALSE(json::parse(r->body)["error"].get<std::string>().empty());
    }
    // JSON cannot carry broken UTF-8 at all.
    if (c.Name != "ab\xC3") {
      EXPECT_EQ(PostPassword(c.Name, score, screens::VerificationCode(score))->status, c.Status);
    }
  }
  const json stored = Scores("tier=verified&mode=normal&period=all");
  ASSERT_EQ(stored.size(), 3u);
  std::set<std::string> names;
  for (const auto& e : stored) names.insert(e["name"].get<std::string>());
  EXPECT_TRUE(names.count("Tolb"));
  EXPECT_TRUE(names.count("<script>x</script>"));

  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
}

// Names that would break HTML or JSON written by pasting, or SQL built by
// pasting, each sent through both forms and the API: stored as sent, in
// the JSON as sent, and escaped in the form's message and in the tables.
TEST_P(RankingTest, NamesAreStoredAndShownAsSentWhateverTheyHold) {
  Start();
  struct Name {
    std::string Sent;
    std::string Escaped;  // as the page shows it
  };
  const Name names[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"\"Quoted\"", "&quot;Quoted&quot;"},
      {"It's", "It&#39;s"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"O'Brien", "O&#39;Brien"},
      {"--", "--"},
      {"a; b", "a; b"},
      {"'); DROP TABLE x;--", "&#39;); DROP TABLE x;--"},
  };
  int score = 1000;
  for (const Name& n : names) {
    SCOPED_TRACE(n.Sent);
    ++score;
    const httplib::Params fields = {{"name", n.Sent},
                                    {"score", std::to_string(score)},
                                    {"mode", "normal"},
                                    {"password", std::to_string(screens::VerificationCode(score))}};
    auto entered = Client().Post("/submit/password", fields);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->status, 201) << entered->body;
    EXPECT_NE(entered->body.find("Stored: " + n.Escaped + ", " + std::to_string(score) + " points"), std::string::npos)
        << entered->body.substr(entered->body.find("id=\"message\""), 200);
    const httplib::MultipartFormDataItems upload = {
        {"name", n.Sent, "", ""}, {"replay", Replay(score, "form"), "round.kvr", "application/octet-stream"}};
    auto uploaded = Client().Post("/submit/replay", upload);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 201) << uploaded->body;
    EXPECT_NE(uploaded->body.find("Stored: " + n.Escaped + ", "), std::string::npos);
    auto api = PostReplay(n.Sent, "KVR-TEST-DOUBLE score=" + std::to_string(score) + " mode=easy result=ok");
    ASSERT_TRUE(api);
    ASSERT_EQ(api->status, 201) << api->body;
    EXPECT_EQ(json::parse(api->body)["name"], n.Sent);
  }
  for (const char* query : {"tier=password&mode=normal", "tier=verified&mode=normal", "tier=verified&mode=easy"}) {
    SCOPED_TRACE(query);
    std::multiset<std::string> stored;
    for (const auto& e : Scores(std::string(query) + "&period=all")) stored.insert(e["name"].get<std::string>());
    std::multiset<std::string> sent;
    for (const Name& n : names) sent.insert(n.Sent);
    EXPECT_EQ(stored, sent);
  }
  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  for (const Name& n : names) {
    SCOPED_TRACE(n.Sent);
    // In the password table and in both verified ones, today's and all time's.
    const std::string cell = ">" + n.Escaped + "</td>";
    std::size_t shown = 0;
    for (std::size_t at = page->body.find(cell); at != std::string::npos; at = page->body.find(cell, at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, 6U);
  }
  for (const char* raw : {"<b>", "It's", "\"Quoted\"", "Tom & Jerry", "O'Brien"}) {
    EXPECT_EQ(page->body.find(raw), std::string::npos) << raw;
  }
}

TEST_P(RankingTest, TodayHoldsOnlyTheUtcDaysEntries) {
  {
    // An entry from yesterday, written as an earlier server would have.
    auto store = OpenStore(Db, RoundOfWholeFile);
    NewEntry old;
    old.RankTier = Tier::Password;
    old.Name = "Yesterday";
    old.Score = 90000;
    old.When = std::time(nullptr) - 86400 - 60;
    store->Add(old);
  }
  Start();
  ASSERT_EQ(PostPassword("Today", 300, screens::VerificationCode(300))->status, 201);
  const json all = Scores("tier=password&mode=normal&period=all");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "Yesterday");
  EXPECT_EQ(all[1]["rank"], 2);
  const json today = Scores("tier=password&mode=normal&period=today");
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today[0]["name"], "Today");
  EXPECT_EQ(today[0]["rank"], 1);
  EXPECT_TRUE(today[0]["when"].get<std::string>().ends_with("Z"));
}

TEST_P(RankingTest, TheFormsAnswerWithThePageAndAMessage) {
  Start();
  httplib::Params fields = {{"name", "Form Player"},
                            {"score", "1234"},
                            {"mode", "normal"},
                            {"password", std::to_string(screens::VerificationCode(1234))}};
  auto entered = Client().Post("/submit/password", fields);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->status, 201);
  EXPECT_EQ(entered->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(entered->body.find("Stored: Form Player, 1234 points, rank 1."), std::string::npos);

  fields.erase("password");
  fields.emplace("password", "1");
  auto wrong = Client().Post("/submit/password", fields);
  EXPECT_EQ(wrong->status, 422);
  EXPECT_NE(wrong->body.find("The pass word does not match the score"), std::string::npos);

  const httplib::MultipartFormDataItems upload = {{"name", "Uploader", "", ""},
                                                  {"replay", Replay(777), "round-1.kvr", "application/octet-stream"}};
  auto uploaded = Client().Post("/submit/replay", upload);
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->status, 201);
  EXPECT_NE(uploaded->body.find("Stored: Uploader, 777 points, rank 1."), std::string::npos);
  EXPECT_NE(uploaded->body.find(".kvr\">"), std::string::npos);
}

// Submissions past the address's allowance, and past the verifiers'
// capacity, are turned away at once; the page is served all the while.
TEST_P(RankingTest, LimitsTurnSubmissionsAwayAndKeepThePageUp) {
  Start({"--submissions-per-minute", "3", "--workers", "1"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PostPassword("A", i, screens::VerificationCode(i))->status, 201);
  auto limited = PostPassword("A", 9, screens::VerificationCode(9));
  EXPECT_EQ(limited->status, 429);
  // Three a minute: the allowance has room again one third of a minute on.
  EXPECT_EQ(limited->get_header_value("Retry-After"), "20");
  // Behind the proxy, the client's own address counts.
  httplib::Headers proxied = {{"X-Real-IP", "203.0.113.9"}};
  const json body = {{"name", "B"}, {"score", 9}, {"mode", "normal"}, {"password", screens::VerificationCode(9)}};
  EXPECT_EQ(Client().Post("/api/passwords", proxied, body.dump(), "application/json")->status, 201);

  Server.reset();
  Start({"--workers", "1"});
  // One verifier and one waiting place: of three slow replays, one finds
  // no room and is told so at once.
  std::vector<std::thread> slow;
  std::mutex mutex;
  std::multiset<int> statuses;
  std::set<std::string> retryAfter;
  for (int i = 0; i < 3; ++i) {
    slow.emplace_back([&, i] {
      auto r = PostReplay("Slow", Replay(10 + i, "delay=2500"));
      std::lock_guard lock(mutex);
      statuses.insert(r ? r->status : -1);
      if (r && r->status == 503) retryAfter.insert(r->get_header_value("Retry-After"));
    });
  }
  // The first answer is the refusal, long before either replay is done;
  // how soon it comes depends only on how busy this machine is.
  for (int waited = 0; waited < 1000; ++waited) {
    {
      std::lock_guard lock(mutex);
      if (!statuses.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(statuses, std::multiset<int>{503});
  }
  EXPECT_EQ(Client().Get("/")->status, 200);
  EXPECT_EQ(Client().Get("/api/scores")->status, 200);
  for (auto& t : slow) t.join();
  EXPECT_EQ(statuses, (std::multiset<int>{201, 201, 503}));
  EXPECT_EQ(retryAfter, std::set<std::string>{"1"});
}

TEST_P(RankingTest, SigtermLetsTheSubmissionInFlightFinish) {
  ServerProcess& server = Start();
  // The signal comes once the replay is being verified, however long the
  // request took to get there.
  const fs::path started = Dir / "started";
  std::thread late([&] {
    auto r = PostReplay("Last", Replay(321, "started=" + started.string() + " delay=800"));
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 201);
  });
  for (int waited = 0; waited < 1000 && !fs::exists(started); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(started));
  server.Signal(SIGTERM);
  late.join();
  EXPECT_EQ(server.Wait(), 0);
  Start();
  EXPECT_EQ(Scores("tier=verified&mode=normal&period=all").size(), 1u);
}

// kill -9 in the middle of a storm: everything answered 201 is there after
// a restart, and nothing is there half (an entry without its replay).
TEST_P(RankingTest, KillDuringAStormLosesNothingAnswered) {
  ServerProcess& server = Start({"--workers", "4"});
  std::mutex mutex;
  std::set<std::int64_t> answered;
  std::atomic<bool> go = true;
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client c = Client();
      for (int i = 0; i < 100 && go; ++i) {
        auto r = c.Post("/api/replays?name=storm" + std::to_string(t),
                        Replay(t * 1000 + i, "n=" + std::to_string(t) + "-" + std::to_string(i)),
                        "application/octet-stream");
        if (!r) break;
        if (r->status == 201) {
          std::lock_guard lock(mutex);
          answered.insert(json::parse(r->body)["id"].get<std::int64_t>());
        }
      }
    });
  }
  // Killed once a good part of the storm is answered, with more in flight.
  for (int waited = 0; waited < 1000; ++waited) {
    {
      std::lock_guard lock(mutex);
      if (answered.size() >= 150) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.Signal(SIGKILL);
  go = false;
  for (auto& t : clients) t.join();
  server.Wait();
  ASSERT_GE(answered.size(), 150u);
  ASSERT_LT(answered.size(), 800u) << "the storm ended before the kill";

  Start();
  const json all = Scores("tier=verified&mode=normal&period=all&limit=1000");
  std::set<std::int64_t> stored;
  for (const auto& e : all) stored.insert(e["id"].get<std::int64_t>());
  for (const std::int64_t id : answered) EXPECT_TRUE(stored.count(id)) << id;
  for (const std::int64_t id : stored) {
    EXPECT_EQ(Client().Get("/replays/" + std::to_string(id) + ".kvr")->status, 200) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RankingTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& backend) { return backend.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace kirruvat::ranking

namespace kirruvat::ranking {
namespace {

TEST(RankingCommandLine, BadOptionsExitWithOneLineAndCode2) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--workers", "0"}, {"--listen", "nowhere"}, {"--db", "mysql://x/y"}};
  for (auto args : bad) {
    args.insert(args.begin(), testing::RealServer());
    const auto run = testing::RunToEnd(args);
    EXPECT_EQ(run.Code, 2) << args[1];
    EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1) << run.Output;
    EXPECT_TRUE(run.Output.starts_with("kirruvat-ranking: ")) << run.Output;
  }
  const auto help = testing::RunToEnd({testing::RealServer(), "--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_NE(help.Output.find("--listen HOST:PORT"), std::string::npos);
  const auto unusable = testing::RunToEnd(
      {testing::RealServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:/nonexistent-folder/ranking.db"});
  EXPECT_EQ(unusable.Code, 1);
  EXPECT_NE(unusable.Output.find("cannot open the database"), std::string::npos);
  // A -shm SQLite could not map (here a folder in its place) is refused
  // at start with its name, not met later as a SIGBUS.
  const fs::path dir = MakeTempDir("kirruvat-shm");
  fs::create_directory(dir / "ranking.db-shm");
  const auto badShm = testing::RunToEnd(
      {testing::RealServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:" + (dir / "ranking.db").string()});
  EXPECT_EQ(badShm.Code, 1);
  EXPECT_NE(badShm.Output.find("ranking.db-shm is not a plain file"), std::string::npos) << badShm.Output;
  EXPECT_EQ(std::count(badShm.Output.begin(), badShm.Output.end(), '\n'), 1) << badShm.Output;
  fs::remove_all(dir);
}

// The real program verifies a real replay with the game's own rules,
// refuses a tampered one with the verifier's reason, takes pass words,
// and stops cleanly.
TEST(RankingCommandLine, TheRealProgramVerifiesReplaysTakesPassWordsAndStopsCleanly) {
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  const std::string& round = RecordedRounds().Golden;
  ASSERT_FALSE(round.empty());
  {
    ServerProcess server(
        {testing::RealServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:" + (dir / "ranking.db").string()},
        dir / "server.log");
    httplib::Client c("127.0.0.1", server.Port());
    auto r = c.Post(
        "/api/passwords",
        json{{"name", "Tolb"}, {"score", 10}, {"mode", "normal"}, {"password", screens::VerificationCode(10)}}.dump(),
        "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201);

    r = c.Post("/api/replays?name=Tolb", round, "application/octet-stream");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const json entry = json::parse(r->body);
    EXPECT_EQ(entry["score"], 548);
    EXPECT_EQ(entry["status"], "verified");
    EXPECT_EQ(entry["mode"], "normal");

    // One byte of the last frame calls changed: the round no longer ends
    // as it claims.
    std::string tampered = round;
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
    r = c.Post("/api/replays?name=Tolb", tampered, "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    EXPECT_EQ(c.Post("/api/replays?name=Tolb", "no replay", "application/octet-stream")->status, 422);

    r = c.Get("/api/scores?tier=verified&mode=normal&period=all");
    ASSERT_TRUE(r);
    const json scores = json::parse(r->body);
    ASSERT_EQ(scores.size(), 1U) << r->body;
    EXPECT_EQ(scores[0]["score"], 548);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
  }
  EXPECT_TRUE(fs::exists(dir / "ranking.db"));
  fs::remove_all(dir);
}

TEST(RankingAnswers, EveryAnswerNamesItsContentType) {
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  ServerProcess server(
      {testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:" + (dir / "ranking.db").string()},
      dir / "server.log");
  httplib::Client c("127.0.0.1", server.Port());
  struct Case {
    const char* Path;
    int Status;
    const char* Type;
  };
  const Case gets[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/ranking.css", 200, "text/css; charset=utf-8"},
      {"/api/scores?tier=password", 200, "application/json"},
      {"/api/scores?limit=0", 400, "application/json"},
      {"/replays/1.kvr", 404, "text/plain; charset=utf-8"},
      {"/nothing/here", 404, "text/plain; charset=utf-8"},
  };
  for (const Case& g : gets) {
    auto r = c.Get(g.Path);
    ASSERT_TRUE(r) << g.Path;
    EXPECT_EQ(r->status, g.Status) << g.Path;
    EXPECT_EQ(r->get_header_value("Content-Type"), g.Type) << g.Path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << g.Path;
  }
  // Past the route's body limit the engine refuses it unread, in the
  // route's own kind of answer.
  auto huge = c.Post("/api/replays?name=a", std::string(3 << 20, 'x'), "application/octet-stream");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_EQ(huge->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(huge->get_header_value("X-Content-Type-Options"), "nosniff");
  auto hugePage = c.Post("/submit/password", std::string(8 << 10, 'x'), "application/x-www-form-urlencoded");
  ASSERT_TRUE(hugePage);
  EXPECT_EQ(hugePage->status, 413);
  EXPECT_EQ(hugePage->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // The page's face is served cut to the page's characters, as WOFF2:
  // a few tens of kilobytes, not the 6 MB face it is cut from.
  auto face = c.Get("/fonts/page.woff2");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->status, 200);
  EXPECT_EQ(face->get_header_value("Content-Type"), "font/woff2");
  EXPECT_EQ(face->body.substr(0, 4), "wOF2");
  EXPECT_LT(face->body.size(), 200U << 10);
  // An installed face is tried before the download, and the text shows
  // at once in the system's face while the cut arrives.
  auto css = c.Get("/ranking.css");
  ASSERT_TRUE(css);
  const std::size_t local = css->body.find("local('IPAPGothic')");
  EXPECT_NE(local, std::string::npos);
  EXPECT_LT(local, css->body.find("url('/fonts/page.woff2')"));
  EXPECT_NE(css->body.find("font-display: swap"), std::string::npos);
  fs::remove_all(dir);
}

// The page's two forms are held to their own body limits, as the API
// routes are: 4 KiB for the pass word form, a replay's 1 MiB and 4 KiB of
// framing for the upload; a body of exactly the limit is taken, one byte
// more is refused unread.
TEST(RankingLimits, ThePagesFormsTakeBodiesUpToTheirLimits) {
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  ServerProcess server({testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db",
                        "sqlite:" + (dir / "ranking.db").string(), "--submissions-per-minute", "0"},
                       dir / "server.log");
  httplib::Client c("127.0.0.1", server.Port());
  c.set_read_timeout(20, 0);
  const auto passwordForm = [](std::size_t size, int score) {
    std::string body = "name=Limit&score=" + std::to_string(score) +
                       "&mode=normal&password=" + std::to_string(screens::VerificationCode(score)) + "&pad=";
    body.resize(size, 'a');
    return body;
  };
  const std::string boundary = "kirruvat-limit";
  const auto upload = [&](std::size_t size, int score) {
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nLimit\r\n--" +
                             boundary +
                             "\r\nContent-Disposition: form-data; name=\"replay\"; filename=\"round.kvr\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             Replay(score, "pad=");
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    std::string body = head;
    body.resize(size - tail.size(), 'a');
    return body + tail;
  };
  const std::size_t formLimit = 4 << 10, uploadLimit = (1 << 20) + (4 << 10);
  const struct {
    const char* What;
    const char* Path;
    std::string Type;
    std::string Body;
    int Status;
  } cases[] = {
      {"pass word form at its limit", "/submit/password", "application/x-www-form-urlencoded",
       passwordForm(formLimit, 41), 201},
      {"pass word form a byte over", "/submit/password", "application/x-www-form-urlencoded",
       passwordForm(formLimit + 1, 42), 413},
      {"upload at its limit", "/submit/replay", "multipart/form-data; boundary=" + boundary, upload(uploadLimit, 43),
       201},
      {"upload a byte over", "/submit/replay", "multipart/form-data; boundary=" + boundary, upload(uploadLimit + 1, 44),
       413},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    auto r = c.Post(k.Path, k.Body, k.Type.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.Status) << r->body.substr(0, 200);
  }
  // Only the two bodies at the limit were stored.
  auto scores = c.Get("/api/scores?period=all&tier=password");
  ASSERT_TRUE(scores);
  EXPECT_EQ(json::parse(scores->body).size(), 1U);
  scores = c.Get("/api/scores?period=all&tier=verified");
  ASSERT_TRUE(scores);
  EXPECT_EQ(json::parse(scores->body).size(), 1U);
  fs::remove_all(dir);
}

// A raw connection to the server, for clients that misbehave.
int Connect(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{15, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

// What the server answers a connection, until it closes it.
std::string ReadAll(int s) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(s);
  return text;
}

// A client that stops half-way through its request is dropped after the
// read timeout, and one with an endless header line is refused; others are
// served meanwhile.
TEST(RankingLimits, SlowAndOversizedRequestsAreCutOff) {
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  ServerProcess server(
      {testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:" + (dir / "ranking.db").string()},
      dir / "server.log");
  const int slow = Connect(server.Port());
  const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  send(slow, start.data(), start.size(), MSG_NOSIGNAL);

  const int huge = Connect(server.Port());
  const std::string line = "GET / HTTP/1.1\r\nX-Padding: " + std::string(20000, 'a') + "\r\n\r\n";
  send(huge, line.data(), line.size(), MSG_NOSIGNAL);
  const std::string refused = ReadAll(huge);
  EXPECT_TRUE(refused.empty() || refused.starts_with("HTTP/1.1 4")) << refused.substr(0, 80);

  httplib::Client c("127.0.0.1", server.Port());
  EXPECT_EQ(c.Get("/")->status, 200);
  const auto before = std::chrono::steady_clock::now();
  ReadAll(slow);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_LT(waited, std::chrono::seconds(15));
  fs::remove_all(dir);
}

// A writer holding the SQLite file: submissions get 503 and a log line,
// reads go on, and once the file is free again submissions are stored.
TEST(RankingFaults, SqliteBusyAnswers503AndReadsGoOn) {
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  const std::string file = (dir / "ranking.db").string();
  ServerProcess server({testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:" + file,
                        "--submissions-per-minute", "0"},
                       dir / "server.log");
  httplib::Client c("127.0.0.1", server.Port());
  c.set_read_timeout(20, 0);
  ASSERT_EQ(c.Post("/api/replays?name=a", Replay(1), "application/octet-stream")->status, 201);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto refused = c.Post("/api/replays?name=b", Replay(2), "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_FALSE(refused->get_header_value("Retry-After").empty());
  EXPECT_EQ(c.Get("/api/scores")->status, 200);
  EXPECT_EQ(c.Get("/")->status, 200);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(c.Post("/api/replays?name=b", Replay(2), "application/octet-stream")->status, 201);
  EXPECT_NE(server.Log().find("database: sqlite"), std::string::npos) << server.Log();
  fs::remove_all(dir);
}

// The SQLite file deleted under the server: nothing more is answered 201
// into a file that no longer has a name; the log says why.
TEST(RankingFaults, SqliteFileGoneAnswers503) {
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  const fs::path file = dir / "ranking.db";
  ServerProcess server({testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db", "sqlite:" + file.string(),
                        "--submissions-per-minute", "0"},
                       dir / "server.log");
  httplib::Client c("127.0.0.1", server.Port());
  ASSERT_EQ(c.Post("/api/replays?name=a", Replay(1), "application/octet-stream")->status, 201);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  for (int i = 0; i < 3; ++i) {
    auto r = c.Post("/api/replays?name=b", Replay(2 + i), "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
  }
  EXPECT_EQ(c.Get("/ranking.css")->status, 200);
  EXPECT_FALSE(fs::exists(file)) << "a new empty ranking was made";
  EXPECT_NE(server.Log().find("database: sqlite"), std::string::npos) << server.Log();
  fs::remove_all(dir);
}

TEST(RankingFaults, PostgresGoneAnswers503AndComesBack) {
  PostgresCluster cluster;
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  ServerProcess server({testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db",
                        cluster.CreateDatabase("faults"), "--submissions-per-minute", "0"},
                       dir / "server.log");
  httplib::Client c("127.0.0.1", server.Port());
  c.set_read_timeout(20, 0);
  ASSERT_EQ(c.Post("/api/replays?name=a", Replay(1), "application/octet-stream")->status, 201);

  cluster.Stop();
  for (const int attempt : {1, 2}) {
    SCOPED_TRACE(attempt);
    auto refused = c.Post("/api/replays?name=b", Replay(2), "application/octet-stream");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(c.Get("/api/scores")->status, 503);
    EXPECT_EQ(c.Get("/")->status, 503);
  }
  EXPECT_EQ(c.Get("/ranking.css")->status, 200);

  cluster.Start();
  auto stored = c.Post("/api/replays?name=b", Replay(2), "application/octet-stream");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201) << stored->body;
  EXPECT_EQ(json::parse(c.Get("/api/scores")->body).size(), 2u);
  EXPECT_NE(server.Log().find("database: postgresql"), std::string::npos) << server.Log();
  fs::remove_all(dir);
}

// Two servers under a crowd of page views stay inside a PostgreSQL server's
// connection limit: every view is answered, none with 503.
TEST(RankingPostgres, TwoServersStayInsideTheConnectionLimit) {
  PostgresCluster cluster(70);
  const std::string db = cluster.CreateDatabase("crowd");
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int i = 0; i < 2; ++i) {
    servers.push_back(std::make_unique<ServerProcess>(
        std::vector<std::string>{testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db", db},
        dir / ("server" + std::to_string(i) + ".log")));
  }
  std::atomic<int> served = 0, refused = 0;
  std::vector<std::thread> viewers;
  for (int t = 0; t < 100; ++t) {
    viewers.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", servers[t % 2]->Port());
      c.set_read_timeout(30, 0);
      for (int i = 0; i < 20; ++i) {
        auto r = c.Get("/");
        (r && r->status == 200 ? served : refused)++;
      }
    });
  }
  for (auto& t : viewers) t.join();
  EXPECT_EQ(refused, 0) << servers[0]->Log() << servers[1]->Log();
  EXPECT_EQ(served, 2000);
  servers.clear();
  fs::remove_all(dir);
}

// Two servers on one database, 200 submissions split between them at
// once: every 201 is in the ranking exactly once and the ranks agree.
TEST(RankingPostgres, TwoServersShareOneRanking) {
  const std::string db = SharedCluster().CreateDatabase("two_servers");
  const fs::path dir = MakeTempDir("kirruvat-ranking");
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int i = 0; i < 2; ++i) {
    servers.push_back(std::make_unique<ServerProcess>(
        std::vector<std::string>{testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db", db,
                                 "--submissions-per-minute", "0", "--workers", "4"},
        dir / ("server" + std::to_string(i) + ".log")));
  }
  std::mutex mutex;
  std::map<std::int64_t, std::int64_t> rankAtSubmission;
  std::atomic<int> created = 0, failed = 0;
  std::vector<std::thread> clients;
  constexpr int Clients = 20, Each = 10;
  for (int t = 0; t < Clients; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", servers[t % 2]->Port());
      c.set_read_timeout(30, 0);
      for (int i = 0; i < Each; ++i) {
        const int n = t * Each + i;
        // A few equal scores, so ties are ranked too.
        const std::string body = Replay((n * 37) % 150, "n=" + std::to_string(n));
        for (int attempt = 0; attempt < 500; ++attempt) {
          auto r = c.Post("/api/replays?name=p" + std::to_string(n), body, "application/octet-stream");
          if (r && r->status == 503) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
          }
          if (r && r->status == 201) {
            const json e = json::parse(r->body);
            std::lock_guard lock(mutex);
            rankAtSubmission[e["id"].get<std::int64_t>()] = e["rank"].get<std::int64_t>();
            ++created;
          } else {
            ++failed;
          }
          break;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(created, Clients * Each);

  // A server may show what it keeps for up to its recheck interval
  // before it finds the other's last entries.
  json lists[2];
  for (int attempt = 0; attempt < 40; ++attempt) {
    for (int i = 0; i < 2; ++i) {
      httplib::Client c("127.0.0.1", servers[i]->Port());
      lists[i] = json::parse(c.Get("/api/scores?tier=verified&mode=normal&period=all&limit=1000")->body);
    }
    if (lists[0] == lists[1] && lists[0].size() == rankAtSubmission.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lists[0], lists[1]);
  const json& list = lists[0];
  ASSERT_EQ(list.size(), rankAtSubmission.size());
  std::set<std::int64_t> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto id = list[i]["id"].get<std::int64_t>();
    EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
    ASSERT_TRUE(rankAtSubmission.count(id)) << id;
    EXPECT_EQ(list[i]["rank"], static_cast<std::int64_t>(i + 1));
    // Later entries can only push an entry down.
    EXPECT_LE(rankAtSubmission[id], static_cast<std::int64_t>(i + 1));
    if (i > 0) {
      const auto& before = list[i - 1];
      EXPECT_TRUE(before["score"] > list[i]["score"] ||
                  (before["score"] == list[i]["score"] && before["id"] < list[i]["id"]));
    }
  }
  servers.clear();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kirruvat::ranking
