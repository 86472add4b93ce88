/*
 * Turns the command-line words into an Options value in one left-to-right pass, then checks the
 * combinations that no single word can settle. Numbers go through ParseDecimal, and rejected words
 * are quoted through Printable so that a message stays one short line. Parsing stops at the first
 * error, and fields set before it keep their new values.
 */
#include "options.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace kirruvat::sim {

namespace {

// Plain decimal digits only: no sign, no blanks, no base prefix, so that
// a typo never silently becomes some other number.
bool ParseDecimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  // The largest 64-bit value, 18446744073709551615, has twenty digits, so anything longer is
  // refused, even if it is only leading zeros.
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Twenty digits can still overflow: 99999999999999999999 passes the length test and is caught
  // through ec. The caller's value is written only on success.
  if (ec != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string Printable(std::string_view text) {
  // A message quotes no more than a short start of bad input: a huge
  // word would otherwise be echoed whole.
  constexpr std::size_t MaxQuoted = 64;
  const bool cut = text.size() > MaxQuoted;
  if (cut) text = text.substr(0, MaxQuoted);
  std::string out;
  out.reserve(text.size() + 3);
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and print as more than two hex
    // digits without this cast.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5C, so a \xNN in the output cannot be mistaken for the
    // same four characters typed by the user.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  if (cut) out += "...";
  return out;
}

std::string_view Usage() {
  return "usage: kirruvat-sim [--seed N] [--frames N] [--hz N] [--script FILE] [--no-sound]\n"
         "                    [--trace FILE|-] [--ops FILE|-] [--png DIR [--every K]]\n"
         "                    [--record DIR] [--calm] [--symbols]\n"
         "       kirruvat-sim [--no-sound] --verify FILE...\n"
         "  --record DIR   write the replay of every round into DIR (round-1.kvr, ...)\n"
         "  --calm         calm mode: flashing colours held for half a second\n"
         "  --symbols      symbol mode: a shape on each panel colour\n"
         "  --verify FILE  re-simulate each replay; one JSON line per file;\n"
         "                 exit 0 all ok, 2 any invalid, else 3 (a mismatch); whether a\n"
         "                 sound device was open is the file's own, so --no-sound\n"
         "                 changes nothing there\n"
         "script lines (FILE of --script; '#' starts a comment):\n"
         "  FRAME hold STATE...    held from call FRAME on (up down left right button1 button2)\n"
         "  FRAME release STATE... no longer held from call FRAME on\n"
         "  FRAME key KEY [alt] [shift] [ctrl]\n"
         "                         one key-down before call FRAME (F1 Esc Up Down Left Right\n"
         "                         Space Enter Z X, or a code 1..255)\n"
         "  FRAME stall MS         the loop stalls MS ms before call FRAME\n"
         "  FRAME hide             the display cannot draw from call FRAME on: the calls\n"
         "                         return at once, undrawn, and the clock stands still\n"
         "  FRAME show             it can draw again from call FRAME on\n";
}

bool ParseOptions(std::span<const std::string_view> args, Options& options, std::string& error) {
  // The stored value cannot show whether --every was given, since "--every 1" equals the default.
  // The test for --png waits until after the loop because the two may come in either order.
  bool everyGiven = false;
  bool runOptionGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name == "--verify") {
      // Every argument after it is a replay file.
      options.Verify = true;
      // This loop moves the outer index, so nothing is left for the main loop. Other options
      // placed here, even --help, are taken as file names.
      for (++i; i < args.size(); ++i) {
        if (args[i] == "--no-sound") {
          options.Sound = false;
        } else {
          options.VerifyFiles.emplace_back(args[i]);
        }
      }
      break;
    }
    // Help does not end the parse: "--help --bogus" still fails on the second word.
    if (name == "--help" || name == "-h") {
      options.Help = true;
      continue;
    }
    if (name == "--no-sound") {
      options.Sound = false;
      continue;
    }
    if (name == "--calm" || name == "--symbols") {
      (name == "--calm" ? options.Calm : options.Symbols) = true;
      // Marks an option that --verify refuses. --no-sound leaves the mark alone because the two
      // may be combined.
      runOptionGiven = true;
      continue;
    }
    const bool takesValue = name == "--seed" || name == "--frames" || name == "--hz" || name == "--script" ||
                            name == "--trace" || name == "--ops" || name == "--png" || name == "--every" ||
                            name == "--record";
    if (!takesValue) {
      error = name.starts_with("-") ? "unknown option '" + Printable(name) + "'"
                                    : "unexpected argument '" + Printable(name) + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = "option " + std::string(name) + " needs a value";
      return false;
    }
    // The next word is the value whatever it looks like: "--trace -" stores "-", while "--seed
    // --calm" complains that '--calm' is not a number.
    const std::string_view value = args[++i];
    runOptionGiven = true;
    const auto bad = [&](std::string_view what) {
      error = "option " + std::string(name) + ": '" + Printable(value) + "' is not " + std::string(what);
      return false;
    };
    std::uint64_t number = 0;
    if (name == "--seed") {
      if (!ParseDecimal(value, std::numeric_limits<std::uint32_t>::max(), number)) {
        return bad("a number from 0 to 4294967295");
      }
      options.Seed = static_cast<std::uint32_t>(number);
    } else if (name == "--frames") {
      if (!ParseDecimal(value, std::numeric_limits<std::uint32_t>::max(), number)) {
        return bad("a number from 0 to 4294967295");
      }
      options.Frames = number;
    } else if (name == "--hz") {
      if (!ParseDecimal(value, 1000, number) || number < 1) return bad("a number from 1 to 1000");
      options.Hz = static_cast<int>(number);
    } else if (name == "--every") {
      // Zero has to be refused here because the runner uses this number as a divisor when it picks
      // frames.
      if (!ParseDecimal(value, std::numeric_limits<std::uint32_t>::max(), number) || number < 1) {
        return bad("a number from 1 to 4294967295");
      }
      options.Every = number;
      everyGiven = true;
    } else {
      if (value.empty()) return bad("a file name");
      // The final case stands for --png only because takesValue and the branches above have ruled
      // out everything else. A new option with a value needs its own case, or its text would land
      // in PngDir.
      std::string& target = name == "--script"   ? options.ScriptFile
                            : name == "--trace"  ? options.TraceFile
                            : name == "--ops"    ? options.OpsFile
                            : name == "--record" ? options.RecordDir
                                                 : options.PngDir;
      target = std::string(value);
    }
  }
  if (options.Verify) {
    // Catches run options that came before --verify, as in "--seed 5 --verify a.kvr"; those after
    // it were already taken as files.
    if (runOptionGiven) {
      error = "option --verify takes no other option but --no-sound";
      return false;
    }
    if (options.VerifyFiles.empty()) {
      error = "option --verify needs at least one file";
      return false;
    }
  }
  if (everyGiven && options.PngDir.empty()) {
    error = "option --every needs --png";
    return false;
  }
  return true;
}

}  // namespace kirruvat::sim
