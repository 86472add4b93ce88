#include "server/play_site.h"

#include <httplib.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace kirruvat::ranking {

namespace {

namespace fs = std::filesystem;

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
  return "application/octet-stream";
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
    if (extension == ".gz") continue;
    File file;
    file.body = ReadAll(entry.path());
    file.type = TypeOf(extension);
    // The code's names never change between versions: the browser asks
    // again each time (a 304 when nothing changed). The tune and the icon
    // may stay a day.
    file.cacheControl = (extension == ".opus" || extension == ".png") ? "public, max-age=86400" : "no-cache";
    file.etag.reserve(24);
    file.etag.append(1, '"').append(std::to_string(std::hash<std::string>{}(file.body))).append(1, '"');
    const fs::path gz = entry.path().string() + ".gz";
    if (fs::is_regular_file(gz, ec)) file.gzipped = ReadAll(gz);
    files_.emplace(name, std::move(file));
  }
}

void PlaySite::Routes(httplib::Server& http) const {
  http.Get("/play", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/play/", 301); });
  // Names only: no folder, so nothing outside the site can be asked for.
  http.Get(R"(/play/([A-Za-z0-9_.-]*))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1].str();
    if (name.empty()) name = "index.html";
    const auto it = files_.find(name);
    if (it == files_.end()) {
      res.status = 404;
      res.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    const File& file = it->second;
    res.set_header("Cache-Control", file.cacheControl);
    res.set_header("ETag", file.etag);
    res.set_header("Vary", "Accept-Encoding");
    if (file.type.starts_with("text/html")) res.set_header("Content-Security-Policy", PlayPolicy);
    if (req.get_header_value("If-None-Match") == file.etag) {
      res.status = 304;
      return;
    }
    const bool gzip =
        !file.gzipped.empty() && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    if (gzip) res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip ? file.gzipped : file.body, file.type);
  });
}

}  // namespace kirruvat::ranking
