// The browser game's site at /play/: the files of the installed site
// folder (index.html, kirruvat.js and .wasm, the tune), read once at
// start-up and served with their types, caching headers and, where the
// build left a .gz beside a file, gzip.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace httplib {
class Server;
}

namespace kirruvat::ranking {

class PlaySite {
 public:
  // Reads the site's files; a missing folder serves nothing (404).
  explicit PlaySite(const std::filesystem::path& folder);
  void Routes(httplib::Server& http) const;
  [[nodiscard]] bool Empty() const { return files_.empty(); }

 private:
  struct File {
    std::string body, gzipped, type, cacheControl, etag;
  };
  std::map<std::string, File> files_;  // by name inside the folder
};

}  // namespace kirruvat::ranking
