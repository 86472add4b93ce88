/*
 * Builds the trace as JSON text, one object per line, and writes it through a buffered C stream.
 * TraceWriter assembles each object in its one reused Line string with the append helpers, and
 * Emit passes the finished text to LineOutput. Nothing is reported while lines are written: a
 * failed write shows up only when LineOutput::Finish is called, so that call must come last and
 * its result be checked. With a null output the TraceWriter calls return before building anything.
 */
#include "trace.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/game_fields.h"
#include "options.h"

namespace kirruvat::sim {

bool LineOutput::Open(const std::string& name, std::string& error) {
  Name = name;
  if (name == "-") {
    // Standard output is borrowed: with Owned false, neither Finish nor the destructor closes it.
    File = stdout;
    Owned = false;
    return true;
  }
  File = std::fopen(name.c_str(), "wb");
  if (File == nullptr) {
    error = "cannot create '" + Printable(name) + "': " + std::strerror(errno);
    return false;
  }
  Owned = true;
  // Large writes: a long run makes many megabytes of lines.
  std::setvbuf(File, nullptr, _IOFBF, 1 << 16);
  return true;
}

LineOutput::~LineOutput() {
  // Only reached with an open file when Finish was not called; a failure to close is then lost.
  if (Owned && File != nullptr) std::fclose(File);
}

void LineOutput::WriteLine(std::string_view line) {
  if (File == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), File);
  std::fputc('\n', File);
}

bool LineOutput::Finish(std::string& error) {
  if (File == nullptr) return true;
  // WriteLine ignores its results, but the stream's error flag stays set, so ferror still reports
  // a line that failed much earlier.
  bool ok = std::fflush(File) == 0 && std::ferror(File) == 0;
  // fclose stands left of && so that the file is closed even when ok is already false.
  if (Owned) ok = std::fclose(File) == 0 && ok;
  // Keeps the destructor from closing the file a second time, and turns later WriteLine calls into
  // no-ops.
  File = nullptr;
  if (!ok) error = "cannot write '" + Printable(Name) + "'";
  return ok;
}

namespace {

// Length of the valid UTF-8 sequence starting at `pos`, 0 if none.
std::size_t Utf8Length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Below A0 the sequence would be overlong: E0 9F BF would spell U+07FF, which fits in two
    // bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must precede the reads below, which would otherwise run past the end on a truncated sequence.
  if (pos + length > text.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, pos);
      if (length == 0) {
        out += "\\ufffd";
        // Skips one byte only, so valid text right after a bad byte survives: E2 82 41 gives two
        // replacement characters, then A.
        ++pos;
      } else {
        out.append(text.substr(pos, length));
        pos += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++pos;
  }
  out.push_back('"');
}

void AppendInt(std::string& out, std::int64_t value) {
  // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
  // room. It writes no terminator, hence the append up to end.
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

namespace {

void Key(std::string& out, std::string_view key) {
  // The leading comma means a member must already precede this one, which is why Frame writes "f"
  // by hand.
  out.push_back(',');
  out.push_back('"');
  out.append(key);
  out += "\":";
}

void Field(std::string& out, std::string_view key, std::int64_t value) {
  Key(out, key);
  AppendInt(out, value);
}

char CellChar(std::uint8_t code) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // One character per cell keeps positions aligned: 10 gives a, 35 gives z, and anything from 36
  // up gives a question mark.
  return code < 36 ? digits[code] : '?';
}

// One game variable as its line of the table says it reads.
template <class Vars, class Value>
void GameField(std::string& out, const core::FieldInfo<Vars, Value>& field, const Value& value) {
  Key(out, field.TraceKey);
  // Decided at compile time, since a plain number has no size() or index and the array branch
  // would not compile for it.
  if constexpr (core::IsEntries<Value>) {
    if (field.Look == core::TraceLook::CellText) {
      out.push_back('"');
      for (std::size_t i = field.First; i < value.size(); ++i) out.push_back(CellChar(value[i]));
      out.push_back('"');
      return;
    }
    out.push_back('[');
    for (std::size_t i = field.First; i < value.size(); ++i) {
      // Compared with First, not 0: a field starting at index 1 would otherwise open with a stray
      // comma.
      if (i > field.First) out.push_back(',');
      AppendInt(out, field.Look == core::TraceLook::Flags ? (value[i] != 0 ? 1 : 0) : value[i]);
    }
    out.push_back(']');
  } else {
    AppendInt(out, value);
  }
}

}  // namespace

void TraceWriter::Emit() {
  if (Out != nullptr) Out->WriteLine(Line);
}

void TraceWriter::Frame(const FrameFacts& facts, const core::GameVariables& game) {
  if (Out == nullptr) return;
  std::string& out = Line;
  out.clear();
  out += "{\"f\":";
  AppendUnsigned(out, facts.Frame);
  Field(out, "lag", facts.Lag);
  Field(out, "played", facts.Played);
  Key(out, "music");
  std::string music;
  // Calls are joined into one string, so two calls a and b give "a,b" and a frame without music
  // gives "".
  for (const std::string& call : facts.Music) {
    if (!music.empty()) music.push_back(',');
    music += call;
  }
  AppendJsonString(out, music);
  core::ForEachFieldInTraceOrder([&]<class Vars, class Value>(const core::FieldInfo<Vars, Value>& field) {
    GameField(out, field, game.*field.Member);
  });
  Key(out, "states");
  AppendUnsigned(out, facts.States);
  Key(out, "rand");
  AppendUnsigned(out, facts.Rand);
  out.push_back('}');
  Emit();
}

void TraceWriter::ErrorBox(std::string_view title, std::string_view text) {
  if (Out == nullptr) return;
  Line = "{\"event\":\"errorbox\",\"title\":";
  AppendJsonString(Line, title);
  Line += ",\"text\":";
  AppendJsonString(Line, text);
  Line.push_back('}');
  Emit();
}

void TraceWriter::HighScoreWrite(std::int32_t value, bool ok) {
  if (Out == nullptr) return;
  Line = "{\"event\":\"hiscwrite\",\"value\":";
  AppendInt(Line, value);
  Line += ok ? ",\"ok\":true}" : ",\"ok\":false}";
  Emit();
}

void TraceWriter::Exit() {
  if (Out == nullptr) return;
  // The soak check recognises the end of a run by this line's opening text, so a change here must
  // be matched there.
  Line = "{\"event\":\"exit\"}";
  Emit();
}

}  // namespace kirruvat::sim
