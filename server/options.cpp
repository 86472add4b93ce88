/*
 * Turns the command-line words into an Options value, or into a one-line error that ends parsing
 * at the first bad word. One loop walks the words, takes a value for each option except help, and
 * checks it before storing it over the default. No state outlives the call.
 */
#include "server/options.h"

#include <charconv>

namespace kirruvat::ranking {

// The defaults quoted here are plain text, separate from the initialisers in Options, so a change
// to one needs the same change to the other.
const char* const UsageText =
    "Usage: kirruvat-ranking [--listen HOST:PORT] [--db URL] [--workers N] [--submissions-per-minute N] [--play DIR]\n"
    "Serves the Kirruvat ranking page and its API.\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8080)\n"
    "  --db URL            sqlite:PATH (default sqlite:ranking.db, created on first start)\n"
    "                      or postgresql://USER@HOST/DATABASE\n"
    "  --workers N         replay verification threads (default: the number of cores)\n"
    "  --submissions-per-minute N\n"
    "                      the verification one client (an IPv4 address, an IPv6 /64) may cost: N\n"
    "                      replays a minute at the dearest a real round is (0.1 s of CPU), N of them\n"
    "                      at once; cheaper ones count for less, a pass word for one such replay\n"
    "                      (default 10, 0 = no limit; servers on one PostgreSQL share it)\n"
    "  --play DIR          the browser game's site folder, served at /play/ (default: the installed one)\n"
    "  --help              this text\n"
    "Runs until SIGTERM or SIGINT, then finishes the requests in flight and exits.\n";

namespace {

// from_chars skips no leading space and stops at the first character that does not fit, so
// comparing end with the end of the string refuses "80x". Empty text and values too big for an int
// come back as errors in ec.
std::optional<int> Number(const std::string& s, int low, int high) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < low || v > high) return std::nullopt;
  return v;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help does not stop the loop, so a bad option after it is still reported.
    if (a == "--help" || a == "-h") {
      o.Help = true;
      continue;
    }
    // Tested before the value is fetched, so a misspelt last option is called unknown, not short
    // of a value. The final else below also relies on this list: a new option needs a branch of
    // its own.
    if (a != "--listen" && a != "--db" && a != "--workers" && a != "--submissions-per-minute" && a != "--play")
      return {std::nullopt, "unknown option " + a + " (see --help)"};
    if (i + 1 == args.size()) return {std::nullopt, a + " needs a value"};
    const std::string& v = args[++i];
    if (a == "--listen") {
      // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and 8080. With no
      // colon port stays empty, and the refusal comes before colon is used to cut the host.
      const auto colon = v.rfind(':');
      const auto port = colon == std::string::npos ? std::nullopt : Number(v.substr(colon + 1), 0, 65535);
      if (!port || colon == 0) return {std::nullopt, "--listen needs HOST:PORT, not " + v};
      o.Host = v.substr(0, colon);
      // [::1]:8080 names an IPv6 address.
      if (o.Host.size() > 2 && o.Host.front() == '[' && o.Host.back() == ']')
        o.Host = o.Host.substr(1, o.Host.size() - 2);
      o.Port = *port;
    } else if (a == "--play") {
      o.Play = v;
    } else if (a == "--db") {
      if (!v.starts_with("sqlite:") && !v.starts_with("postgresql://") && !v.starts_with("postgres://"))
        return {std::nullopt, "--db must be sqlite:PATH or postgresql://…, not " + v};
      if (v == "sqlite:") return {std::nullopt, "--db sqlite: needs a file name"};
      o.Db = v;
    } else if (a == "--workers") {
      const auto n = Number(v, 1, 1024);
      if (!n) return {std::nullopt, "--workers needs a whole number from 1 to 1024, not " + v};
      o.Workers = *n;
    } else {
      const auto n = Number(v, 0, 1000000);
      if (!n) return {std::nullopt, "--submissions-per-minute needs a whole number from 0, not " + v};
      o.SubmissionsPerMinute = *n;
    }
  }
  return {o, ""};
}

}  // namespace kirruvat::ranking
