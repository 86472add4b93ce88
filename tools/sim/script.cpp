/*
 * Parses the script text into a list of commands in frame order. ParseScript takes a line at a
 * time, drops its comment, splits the rest into words and reads a frame number, a verb and the
 * verb's arguments, with small helpers turning words into values. The first error empties the
 * list, so a caller gets either the whole script or an error with its line number. The runner
 * walks the list with one forward index and relies on the order enforced here.
 */
#include "script.h"

#include <array>
#include <charconv>

#include "options.h"

namespace kirruvat::sim {

namespace {

// The longest stall: about 49 days, far beyond anything LagCount can
// tell apart (it saturates at 2^31 - 1 ms), and small enough that the
// virtual clock never wraps.
constexpr std::uint64_t MaxStallMillis = 4294967295U;
// Eighteen nines, which fits both signed and unsigned 64-bit integers.
constexpr std::uint64_t MaxFrame = 999999999999999999U;

// Counting the carriage return as blank lets files with CRLF line ends parse the same. The newline
// is missing because ParseScript has already cut the text there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words are views into the line, so the script text must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    // Trailing blanks leave start at the end of the line; without this test they would add an
    // empty word.
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

// A number above max has already been stored in value when this returns false, as with 300 against
// 255, so callers may use value only after true.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

// The position in the list is the state number that the runner passes to Input.Hold, so "left" is
// 2 and the names must not be reordered.
std::optional<int> StateNumber(std::string_view name) {
  static constexpr std::array<std::string_view, 6> names = {"up", "down", "left", "right", "button1", "button2"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string Quoted(std::string_view word) {
  std::string quoted(1, '\'');
  quoted += Printable(word);
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

// Names are matched with exact case, so "Esc" works and "esc" does not. Other words are tried as a
// decimal code: "27" gives the same key as "Esc", while 0 and 256 are refused.
std::optional<std::uint16_t> KeyCode(std::string_view name) {
  struct Named {
    std::string_view Name;
    std::uint16_t Code;
  };
  static constexpr std::array<Named, 10> names = {{{"F1", 112},
                                                   {"Esc", 27},
                                                   {"Up", 38},
                                                   {"Down", 40},
                                                   {"Left", 37},
                                                   {"Right", 39},
                                                   {"Space", 32},
                                                   {"Enter", 13},
                                                   {"Z", 0x5A},
                                                   {"X", 0x58}}};
  for (const Named& key : names) {
    if (name == key.Name) return key.Code;
  }
  std::uint64_t code = 0;
  if (ParseNumber(name, 255, code) && code >= 1) return static_cast<std::uint16_t>(code);
  return std::nullopt;
}

ParsedScript ParseScript(std::string_view text) {
  ParsedScript result;
  const auto fail = [&](int line, std::string message) {
    result.Commands.clear();
    result.Error = ScriptError{line, std::move(message)};
    return result;
  };
  std::uint64_t lastFrame = 0;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    ++lineNumber;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Without a final newline this lands one past the end, which also stops the loop. Empty text
    // gives an empty script and no error.
    pos = end + 1;
    // The mark counts even inside a word: "5 hide#x" is read as "5 hide".
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> words = Words(line);
    // Blank and comment lines were counted above, so reported line numbers match those in an
    // editor.
    if (words.empty()) continue;

    Command command;
    command.Line = lineNumber;
    if (!ParseNumber(words[0], MaxFrame, command.Frame)) {
      return fail(lineNumber, "expected a frame number, found " + Quoted(words[0]));
    }
    // Equal frames are allowed and keep their file order. A smaller one would stall the runner:
    // with 10 followed by 5, its index would wait at 5 for a call already past, and nothing later
    // would run.
    if (command.Frame < lastFrame) {
      return fail(lineNumber, "frame " + std::to_string(command.Frame) + " comes after frame " +
                                  std::to_string(lastFrame) + " (frame numbers must not decrease)");
    }
    lastFrame = command.Frame;
    if (words.size() < 2) return fail(lineNumber, "expected a command after the frame number");
    const std::string_view verb = words[1];
    if (verb == "hold" || verb == "release") {
      command.Kind = verb == "hold" ? CommandKind::Hold : CommandKind::Release;
      if (words.size() < 3) return fail(lineNumber, std::string(verb) + " needs at least one state");
      for (std::size_t i = 2; i < words.size(); ++i) {
        const std::optional<int> state = StateNumber(words[i]);
        if (!state) {
          return fail(lineNumber,
                      "unknown state " + Quoted(words[i]) + " (expected up, down, left, right, button1 or button2)");
        }
        command.States.push_back(*state);
      }
    } else if (verb == "key") {
      command.Kind = CommandKind::Key;
      if (words.size() < 3) return fail(lineNumber, "key needs a key name or code");
      const std::optional<std::uint16_t> code = KeyCode(words[2]);
      if (!code) {
        return fail(lineNumber, "unknown key " + Quoted(words[2]) +
                                    " (expected F1, Esc, Up, Down, Left, Right, Space, Enter, Z, X or a code 1..255)");
      }
      command.Key = *code;
      for (std::size_t i = 3; i < words.size(); ++i) {
        // The pointer picks the field to set, so modifiers may come in any order and a repeated
        // one is found already true.
        bool* flag = words[i] == "alt"     ? &command.Alt
                     : words[i] == "shift" ? &command.Shift
                     : words[i] == "ctrl"  ? &command.Ctrl
                                           : nullptr;
        if (flag == nullptr) {
          return fail(lineNumber, "unknown modifier " + Quoted(words[i]) + " (expected alt, shift or ctrl)");
        }
        if (*flag) return fail(lineNumber, "modifier " + Quoted(words[i]) + " given twice");
        *flag = true;
      }
    } else if (verb == "stall") {
      command.Kind = CommandKind::Stall;
      if (words.size() != 3) return fail(lineNumber, "stall needs exactly one number of milliseconds");
      if (!ParseNumber(words[2], MaxStallMillis, command.Millis)) {
        return fail(lineNumber, "stall: " + Quoted(words[2]) + " is not a number of milliseconds 0..4294967295");
      }
    } else if (verb == "hide" || verb == "show") {
      command.Kind = verb == "hide" ? CommandKind::Hide : CommandKind::Show;
      // An extra word is an error here rather than being ignored, so "5 hide 10" is not mistaken
      // for a hide with a duration.
      if (words.size() != 2) return fail(lineNumber, std::string(verb) + " takes nothing after it");
    } else {
      return fail(lineNumber,
                  "unknown command " + Quoted(verb) + " (expected hold, release, key, stall, hide or show)");
    }
    result.Commands.push_back(std::move(command));
  }
  return result;
}

}  // namespace kirruvat::sim
