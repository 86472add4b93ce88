/*
 * Builds each drawing call into one JSON line in a single string member: Begin starts the object,
 * Field adds integers, and End closes it and hands it to the output. Since all operations reuse
 * that string, one must be ended before another begins.
 */
#include "ops_log.h"

namespace kirruvat::sim {

void OpsLog::Begin(std::string_view op) {
  Line = "{\"f\":";
  AppendUnsigned(Line, FrameCall);
  Line += ",\"op\":\"";
  Line += op;
  Line.push_back('"');
}

void OpsLog::Field(std::string_view key, std::int64_t value) {
  Line += ",\"";
  // The key goes in raw, as the name does in Begin, so neither may hold a quote or backslash.
  Line += key;
  Line += "\":";
  AppendInt(Line, value);
}

void OpsLog::End() {
  Line.push_back('}');
  Out.WriteLine(Line);
}

void OpsLog::Fill() {
  Begin("fill");
  End();
}

void OpsLog::Draw(int item, int pattern, int x, int y) {
  Begin("draw");
  Field("item", item);
  Field("pat", pattern);
  Field("x", x);
  Field("y", y);
  End();
}

void OpsLog::Text(int x, int y, int size, media::TColor color, std::string_view text) {
  Begin("text");
  Field("x", x);
  Field("y", y);
  Field("size", size);
  Field("color", color);
  Line += ",\"text\":";
  AppendJsonString(Line, text);
  End();
}

void OpsLog::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3, media::TColor brush) {
  Begin("rrect");
  Field("x1", x1);
  Field("y1", y1);
  Field("x2", x2);
  Field("y2", y2);
  Field("x3", x3);
  Field("y3", y3);
  Field("brush", brush);
  End();
}

void OpsLog::Flip() {
  Begin("flip");
  End();
}

}  // namespace kirruvat::sim
