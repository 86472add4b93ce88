// The ranking's request reading on arbitrary bytes, as a connection reads
// them: Beast's parser under the server's limits, then what the routes
// read of a request (the target's query, the forms, Accept-Encoding).
// One of a request, a refusal or "more to come"; never a crash, a hang or
// a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/forms.h"
#include "server/http_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kirruvat::ranking;
  static const http::Limits limits = [] {
    http::Limits l;
    // Small enough that the fuzzer reaches every limit.
    l.BodyBytes = [](const http::Request& head) { return head.target().starts_with("/api/replays") ? 2048U : 256U; };
    l.HeadBytes = 1024;
    l.HeadLines = 10;
    return l;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const http::Parsed parsed = http::ParseRequest(limits, bytes);
  if (parsed.ReadRequest) {
    const http::Request& req = *parsed.ReadRequest;
    (void)forms::ParseTarget(req.target());
    (void)forms::ParseForm(req[http::beast_http::field::content_type], req.body());
    (void)forms::AcceptsEncoding(req[http::beast_http::field::accept_encoding], "gzip");
  }
  // The same bytes as a form body of each kind.
  (void)forms::ParseMultipart("multipart/form-data; boundary=b", bytes);
  (void)forms::ParseUrlEncoded(bytes);
  return 0;
}
