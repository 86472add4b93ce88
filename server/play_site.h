// The browser game's site at /play/: the files of the installed site
// folder (index.html, kirruvat.js and .wasm, the tune), read once at
// start-up and served with their types, caching headers and, where the
// build left a .gz beside a file, gzip to clients that take it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "server/http_engine.h"

namespace kirruvat::ranking {

class PlaySite {
 public:
  // Reads the site's files; a missing folder serves nothing (404).
  explicit PlaySite(const std::filesystem::path& folder);
  // The answer to a GET of /play or of a path under /play/. Whole files
  // only: a Range header is not honoured (a file is sent whole, 200).
  [[nodiscard]] http::Response Answer(const std::string& path, const http::Request& req) const;
  [[nodiscard]] bool Empty() const { return Files.empty(); }

 private:
  struct Encoded {
    std::shared_ptr<const std::string> Body;
    std::string Etag;  // one per encoding: a cache keeps the two apart
  };
  struct File {
    Encoded Plain, Gzipped;  // gzipped.body empty when the build left no .gz
    std::string Type, CacheControl;
  };
  std::map<std::string, File> Files;  // by name inside the folder
};

}  // namespace kirruvat::ranking
