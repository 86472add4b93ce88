/*
 * Serves a folder of static files from memory. The constructor reads each regular file into a map
 * by name, with its type, caching rule and tag, plus a second body and tag when a gzipped copy
 * lies beside it. Answer then only looks up the name, picks an encoding and compares tags, so it
 * touches no disk and leaves the map unchanged.
 */
#include "server/play_site.h"

#include <fstream>
#include <functional>
#include <iterator>

#include "server/forms.h"

namespace kirruvat::ranking {

namespace {

namespace fs = std::filesystem;
using Field = http::beast_http::field;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TypeOf(const std::string& extension) {
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".wasm") return "application/wasm";
  if (extension == ".opus") return "audio/ogg";
  if (extension == ".png") return "image/png";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The tag is the body's hash in decimal with the suffix inside the quotes, as in "123-gzip".
// std::hash promises equal results only within one run of the program, so after a restart a client
// may have to fetch an unchanged file again.
std::string EtagOf(const std::string& body, std::string_view suffix) {
  // Appended piece by piece: GCC 12 warns falsely about `"\"" + ...`.
  std::string etag;
  etag.reserve(32);
  etag.append(1, '"').append(std::to_string(std::hash<std::string>{}(body))).append(suffix).append(1, '"');
  return etag;
}

// If-None-Match: a list of tags, or "*".
bool Matches(std::string_view ifNoneMatch, const std::string& etag) {
  if (ifNoneMatch == "*") return true;
  while (!ifNoneMatch.empty()) {
    const auto comma = ifNoneMatch.find(',');
    std::string_view tag = ifNoneMatch.substr(0, comma);
    ifNoneMatch = comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    // If-None-Match compares weakly, so a W/ mark is dropped first: the header W/"5", "7" matches
    // the tag "5" on the first turn.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

// The page may run its own WebAssembly and reach this server, nothing else.
constexpr const char* PlayPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self'; frame-ancestors 'self'";

}  // namespace

PlaySite::PlaySite(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    // Compressed copies are picked up below through the plain file's name; one without its plain
    // file is not served.
    if (extension == ".gz") continue;
    File file;
    std::string body = ReadAll(entry.path());
    file.Plain.Etag = EtagOf(body, "");
    file.Plain.Body = std::make_shared<const std::string>(std::move(body));
    file.Type = TypeOf(extension);
    // The code's names never change between versions: the browser asks
    // again each time (a 304 when nothing changed). The tune and the icon
    // may stay a day.
    file.CacheControl = (extension == ".opus" || extension == ".png") ? "public, max-age=86400" : "no-cache";
    const fs::path gz = entry.path().string() + ".gz";
    if (fs::is_regular_file(gz, ec)) {
      std::string gzipped = ReadAll(gz);
      file.Gzipped.Etag = EtagOf(gzipped, "-gzip");
      file.Gzipped.Body = std::make_shared<const std::string>(std::move(gzipped));
    }
    Files.emplace(name, std::move(file));
  }
}

// Expects /play itself or a path that begins with /play/, since substr(6) cuts off exactly that
// prefix: /play/index.html gives index.html. The five characters of /play would make substr throw,
// so that case returns first.
http::Response PlaySite::Answer(const std::string& path, const http::Request& req) const {
  if (path == "/play") {
    http::Response res = http::MakeResponse(301, std::make_shared<const std::string>(), "");
    res.set(Field::location, "/play/");
    return res;
  }
  // Names only: no folder, so nothing outside the site can be asked for.
  std::string name = path.substr(6);
  if (name.empty()) name = "index.html";
  const auto it = Files.find(name);
  const bool plainName =
      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") == std::string::npos;
  if (!plainName || it == Files.end())
    return http::MakeResponse(404, std::string("not found\n"), "text/plain; charset=utf-8");
  const File& file = it->second;
  const bool gzip = file.Gzipped.Body && forms::AcceptsEncoding(req[Field::accept_encoding], "gzip");
  const Encoded& chosen = gzip ? file.Gzipped : file.Plain;
  // Compared with the tag of the encoding about to be sent, so a client holding the plain copy is
  // not told that the gzipped one is unchanged.
  const bool fresh = Matches(req[Field::if_none_match], chosen.Etag);
  http::Response res = http::MakeResponse(
      fresh ? 304 : 200, fresh ? std::make_shared<const std::string>() : chosen.Body, fresh ? "" : file.Type);
  res.set(Field::cache_control, file.CacheControl);
  res.set(Field::etag, chosen.Etag);
  // Set even when the plain body goes out, because a cache must know that another Accept-Encoding
  // can get a different answer.
  if (file.Gzipped.Body) res.set(Field::vary, "Accept-Encoding");
  if (file.Type.starts_with("text/html")) res.set("Content-Security-Policy", PlayPolicy);
  if (gzip && !fresh) res.set(Field::content_encoding, "gzip");
  return res;
}

}  // namespace kirruvat::ranking
