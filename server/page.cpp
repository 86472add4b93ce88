/*
 * Builds the ranking page as HTML text by appending to strings, with no template and no state kept
 * between calls. RenderPageParts makes what stands before and after the message, drawing each
 * table through RenderTable, and RenderPage puts the message between the two. Names and message
 * text go through EscapeHtml on the way in; ids, ranks and scores are written as numbers.
 */
#include "server/page.h"

#include <ctime>

namespace kirruvat::ranking {

// Works in a single pass, so the ampersand of an added "&lt;" is not escaped again. Both kinds of
// quote are replaced, which makes the result fit for quoted attribute values as well as for text.
// Going byte by byte does not harm UTF-8, since the bytes of a multi-byte character are never
// ASCII.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  // A lower bound only: the string still grows when something is escaped.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Takes seconds since the Unix epoch, so 0 gives 1970-01-01T00:00:00Z. gmtime_r fills the caller's
// own tm, where gmtime would share one between threads.
std::string UtcText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // A four-digit year needs 20 characters and the closing null, which leaves room to spare.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The game's look: black, the panel colours for the headings, the
// game's Japanese-capable face: the installed one if there is one, else
// the served cut of it, and the text shown at once in the system's face
// while it arrives. Names are not the page's text: the cut has few of
// their characters, so they use the system's fonts.
const char* const StyleSheet =
    "@font-face { font-family: 'Kirruvat Page'; src: local('IPAPGothic'), local('IPA PGothic'), "
    "url('/fonts/page.woff2') format('woff2'); font-display: swap; }\n"
    "body { background: #000; color: #fff; font-family: 'Kirruvat Page', sans-serif; margin: 2em; }\n"
    "td.name, input { font-family: 'IPAPGothic', 'IPA PGothic', sans-serif; }\n"
    "h1 { color: #ffff00; font-size: 2.4em; margin: 0 0 .2em; }\n"
    "h2 { color: #00ff00; border-bottom: 2px solid #00ff00; }\n"
    "h3 { color: #ff0000; margin: .6em 0 .2em; }\n"
    "a { color: #8080ff; }\n"
    ".tables { display: flex; flex-wrap: wrap; gap: 1.5em; }\n"
    "table { border-collapse: collapse; min-width: 18em; }\n"
    "th, td { padding: .15em .6em; text-align: left; }\n"
    "th { color: #ffff00; } td.score { text-align: right; }\n"
    "tr:nth-child(even) td { background: #101030; }\n"
    ".message { padding: .5em 1em; margin: 1em 0; border: 2px solid #00ff00; color: #00ff00; }\n"
    ".message.error { border-color: #ff0000; color: #ff4040; }\n"
    "form { margin: .5em 0 1em; } label { margin-right: 1em; }\n"
    "input, select, button { font: inherit; background: #202020; color: #fff; border: 1px solid #808080; }\n"
    ".empty { color: #808080; }\n";

namespace {

// Appends one complete div to html, and both ways out must close it, or the tables that follow
// would nest inside this one.
void RenderTable(std::string& html, const Table& t) {
  html += "<div><h3>";
  html += t.GameMode == Mode::Normal ? "Normal" : "Easy";
  html += t.Today ? " · today (UTC)" : " · all time";
  html += "</h3>";
  if (t.Entries.empty()) {
    html += "<p class=\"empty\">No scores yet.</p></div>";
    return;
  }
  html += "<table><thead><tr><th>#</th><th>Name</th><th>Score</th><th>When (UTC)</th>";
  // The same test decides the cell in each row below; the two must change together or the columns
  // no longer line up with their headings.
  if (t.RankTier == Tier::Verified) html += "<th>Replay</th>";
  html += "</tr></thead><tbody>";
  for (const Entry& e : t.Entries) {
    html += "<tr><td>" + std::to_string(e.Rank) + "</td><td class=\"name\">" + EscapeHtml(e.Name) +
            "</td><td class=\"score\">" + std::to_string(e.Score) + "</td><td>" + UtcText(e.When) + "</td>";
    if (t.RankTier == Tier::Verified) {
      // The link is built from the entry's id, not its rank: an entry ranked 1 with id 57 links to
      // /replays/57.kvr.
      const std::string id = std::to_string(e.Id);
      html += "<td><a href=\"/replays/" + id + ".kvr\">" + id + ".kvr</a></td>";
    }
    html += "</tr>";
  }
  html += "</tbody></table></div>";
}

}  // namespace

// Empty text gives an empty string, so a page with nothing to say shows no bordered box. An error
// gets the class "message error", which the style sheet's .message.error rule turns red.
std::string RenderMessage(const PageMessage& message) {
  if (message.Text.empty()) return {};
  return std::string("<p class=\"message") + (message.Error ? " error" : "") + "\" id=\"message\">" +
         EscapeHtml(message.Text) + "</p>";
}

// Neither part depends on a message, so one result can be joined with different messages for as
// long as the tables stay the same.
PageParts RenderPageParts(const std::vector<Table>& tables) {
  PageParts parts;
  std::string& head = parts.Head;
  head =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Kirruvat ranking</title><link rel=\"stylesheet\" href=\"/ranking.css\">";
  head += "</head><body><h1>Kirruvat ranking</h1>";
  head += "<p><a href=\"/play/\">Play Kirruvat in the browser</a></p>";
  std::string& tail = parts.Tail;
  // Tables are picked out by tier, so the caller may pass them in mixed order; within a tier they
  // keep the order given. A tier without tables still gets its heading.
  for (const Tier tier : {Tier::Verified, Tier::Password}) {
    tail += tier == Tier::Verified ? "<h2>Proven by replay</h2>" : "<h2>Pass-word scores</h2>";
    tail += "<div class=\"tables\">";
    for (const Table& t : tables) {
      if (t.RankTier == tier) RenderTable(tail, t);
    }
    tail += "</div>";
  }
  // The replay form needs multipart encoding, because the default form encoding would send the
  // file's name without its contents. The pass-word form carries only short text and keeps that
  // default. The limits in the inputs act in the browser alone.
  tail +=
      "<h2>Take part</h2>"
      "<form method=\"post\" action=\"/submit/replay\" enctype=\"multipart/form-data\" id=\"replay-form\">"
      "<h3>Upload a replay</h3>"
      "<label>Name <input name=\"name\" required maxlength=\"20\"></label>"
      "<label>Replay (.kvr) <input type=\"file\" name=\"replay\" accept=\".kvr\" required></label>"
      "<button type=\"submit\">Upload</button></form>"
      "<form method=\"post\" action=\"/submit/password\" id=\"password-form\">"
      "<h3>Enter a pass word</h3>"
      "<p lang=\"ja\">スコアとパスワードをメモして、インターネットランキングに挑戦しよう</p>"
      "<label>Name <input name=\"name\" required maxlength=\"20\"></label>"
      "<label>Score <input name=\"score\" required inputmode=\"numeric\" pattern=\"[0-9]+\"></label>"
      "<label>Mode <select name=\"mode\"><option value=\"normal\">Normal</option>"
      "<option value=\"easy\">Easy</option></select></label>"
      "<label>Pass word <input name=\"password\" required inputmode=\"numeric\"></label>"
      "<button type=\"submit\">Enter</button></form>"
      "</body></html>\n";
  return parts;
}

// The message lands between the link to the game and the first ranking heading, where Head stops
// and Tail begins.
std::string RenderPage(const std::vector<Table>& tables, const PageMessage& message) {
  PageParts parts = RenderPageParts(tables);
  return parts.Head + RenderMessage(message) + parts.Tail;
}

}  // namespace kirruvat::ranking
