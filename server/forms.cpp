/*
 * Splits what a client sent into names and values. The content type picks the form decoder; query
 * strings and url-encoded bodies share one path through the percent decoder, while multipart
 * headers and Accept-Encoding items share one reader of header parameters. Nothing is kept between
 * calls. Malformed input ends in an empty optional or a pair left out.
 */
#include "server/forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kirruvat::ranking::forms {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while
      // "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes an unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A parameter of a header value ("multipart/form-data; boundary=x",
// "form-data; name=\"a\""), quoted or not; backslash escapes in quotes.
std::optional<std::string> Parameter(std::string_view value, std::string_view name) {
  // Each pass reads one parameter, with `at` on the ';' before it. Whatever precedes the first ';'
  // is skipped, and a parameter without '=' ends the search.
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = Trim(value.substr(at + 1));
    const auto eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string key = Lower(Trim(rest.substr(0, eq)));
    rest = Trim(rest.substr(eq + 1));
    std::string parsed;
    std::size_t used = 0;
    // A quoted value is scanned to its closing quote, so a ';' inside it does not end it. `used`
    // counts the bytes taken, quotes included, and the search for the next ';' starts behind them.
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        parsed += rest[i];
      }
      if (i >= rest.size()) return std::nullopt;
      used = i + 1;
    } else {
      used = std::min(rest.find(';'), rest.size());
      parsed = std::string(Trim(rest.substr(0, used)));
    }
    // The key was lowered above, so callers must pass `name` in lower case.
    if (key == name) return parsed;
    const std::size_t next = rest.find(';', used);
    if (next == std::string_view::npos) return std::nullopt;
    value = rest.substr(next);
    at = 0;
  }
  return std::nullopt;
}

}  // namespace

std::map<std::string, std::string> ParseUrlEncoded(std::string_view text) {
  std::map<std::string, std::string> fields;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const auto name = Decode(pair.substr(0, eq));
    // A pair without '=' is a name with an empty value: "a&b=1" gives a as "" and b as "1".
    const auto value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (name && value) fields.emplace(*name, *value);
  }
  return fields;
}

Target ParseTarget(std::string_view target) {
  const std::size_t question = target.find('?');
  Target t;
  t.Path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) t.Query = ParseUrlEncoded(target.substr(question + 1));
  return t;
}

std::optional<std::map<std::string, std::string>> ParseMultipart(std::string_view contentType, std::string_view body) {
  if (!Lower(contentType).starts_with("multipart/form-data")) return std::nullopt;
  const auto boundary = Parameter(contentType, "boundary");
  // RFC 2046: 1 to 70 characters.
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  // The body must open with the delimiter itself; a preamble before it is refused.
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::map<std::string, std::string> fields;
  std::size_t at = delimiter.size();
  const std::string between = "\r\n" + delimiter;
  // At the top of each pass `at` stands just past a delimiter. What follows decides: "--" ends the
  // form, a line break starts a part, and anything else is malformed.
  for (;;) {
    if (body.substr(at).starts_with("--")) return fields;  // the closing delimiter
    if (!body.substr(at).starts_with("\r\n")) return std::nullopt;
    at += 2;
    const std::size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return std::nullopt;
    std::optional<std::string> name;
    for (std::string_view head = body.substr(at, headEnd - at); !head.empty();) {
      const std::size_t eol = head.find("\r\n");
      const std::string_view line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      if (Lower(Trim(line.substr(0, colon))) == "content-disposition") {
        const std::string_view value = Trim(line.substr(colon + 1));
        if (!Lower(value).starts_with("form-data")) return std::nullopt;
        name = Parameter(value, "name");
      }
    }
    if (!name) return std::nullopt;
    const std::size_t contentStart = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, not to the content. With
    // boundary b, content followed by "\r\n--b" loses just that one break, so "x\r\n\r\n--b"
    // yields "x\r\n".
    const std::size_t contentEnd = body.find(between, contentStart);
    if (contentEnd == std::string_view::npos) return std::nullopt;
    fields.emplace(*name, std::string(body.substr(contentStart, contentEnd - contentStart)));
    at = contentEnd + between.size();
  }
}

std::optional<std::map<std::string, std::string>> ParseForm(std::string_view contentType, std::string_view body) {
  const std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
  if (type == "application/x-www-form-urlencoded") return ParseUrlEncoded(body);
  // The whole content type is passed on, since the boundary is among its parameters.
  if (type == "multipart/form-data") return ParseMultipart(contentType, body);
  return std::nullopt;
}

bool AcceptsEncoding(std::string_view acceptEncoding, std::string_view coding) {
  std::optional<bool> named, any;
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    std::string_view item = Trim(acceptEncoding.substr(0, comma));
    acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    const std::string token = Lower(Trim(item.substr(0, item.find(';'))));
    bool wanted = true;
    if (const auto q = Parameter(item, "q")) {
      // q=0, q=0.0, q=0.000 refuse; anything else above zero takes it.
      wanted = q->find_first_not_of("0.") != std::string::npos;
    }
    // Tokens are lowered, so `coding` must be given in lower case.
    if (token == coding) named = wanted;
    if (token == "*") any = wanted;
  }
  // The coding's own entry outranks '*' in whichever order they come: "gzip;q=0, *" refuses gzip
  // and takes br. With neither present, or an empty header, the answer is no.
  return named.value_or(any.value_or(false));
}

}  // namespace kirruvat::ranking::forms
