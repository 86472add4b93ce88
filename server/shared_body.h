// A Beast body that sends a buffer shared with others, unchanged and
// uncopied: the page, the play site's files and the cached tables are
// made once and written to every client from the same bytes.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace kirruvat::ranking::http {

struct SharedBody {
  using value_type = std::shared_ptr<const std::string>;

  static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool IsRequest, class Fields>
    writer(const boost::beast::http::header<IsRequest, Fields>&, const value_type& body) : Body(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (!Body || Body->empty()) return boost::none;
      return std::make_pair(const_buffers_type(Body->data(), Body->size()), false);
    }

   private:
    const value_type& Body;
  };
};

}  // namespace kirruvat::ranking::http
