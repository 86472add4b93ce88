// What a request carries besides its path: the query string, and the
// page's forms in their two encodings. Strict and bounded: the input is
// whatever a client sent, already held to the route's body limit.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kirruvat::ranking::forms {

// A query string or an application/x-www-form-urlencoded body: name=value
// pairs split on '&', '+' as a space, %XX decoded. The first of a
// repeated name counts; a malformed escape leaves the pair out.
std::map<std::string, std::string> ParseUrlEncoded(std::string_view text);

struct Target {
  std::string Path;  // as sent, not decoded: routes match plain names
  std::map<std::string, std::string> Query;
};
Target ParseTarget(std::string_view target);

// multipart/form-data: the fields by name (a file field's content as it
// is). Empty when the body is not well formed for the boundary that the
// content type names.
std::optional<std::map<std::string, std::string>> ParseMultipart(std::string_view contentType, std::string_view body);

// The page's two forms: url-encoded or multipart, by the content type.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view contentType, std::string_view body);

// Accept-Encoding: whether the client takes this coding (q above 0, by
// name or by '*').
bool AcceptsEncoding(std::string_view acceptEncoding, std::string_view coding);

}  // namespace kirruvat::ranking::forms
