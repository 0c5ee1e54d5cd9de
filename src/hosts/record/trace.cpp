// The trace writer.
#include "trace.h"

#include <cerrno>
#include <cinttypes>

#include "platform/cp437.h"

namespace record {

std::string TraceWriter::Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else if (byte >= 0x80) {  // the console's code page 437, in the trace's UTF-8
      platform::AppendUtf8(out, platform::Cp437ToUnicode(byte));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void TraceWriter::Line(const char* event, const std::string& fields) {
  if (write_error_ != 0) return;
  if (std::fprintf(out_, "{\"t\":%" PRIu64 ",\"event\":\"%s\"%s%s}\n", clock_.NowMs(), event,
                   fields.empty() ? "" : ",", fields.c_str()) < 0) {
    write_error_ = errno != 0 ? errno : EIO;
  }
}

void TraceWriter::OnWait(std::uint32_t ms) {
  Line("wait", "\"ms\":" + std::to_string(ms));
}

void TraceWriter::OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) {
  Line("graph_enter", "\"driver\":" + std::to_string(driver) + ",\"mode\":" + std::to_string(mode) +
                          ",\"width\":" + std::to_string(width) +
                          ",\"height\":" + std::to_string(height));
}

void TraceWriter::OnGraphLeave() {
  Line("graph_leave", "");
}

void TraceWriter::OnBiosMode(std::uint16_t mode, bool ok) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", mode);
  Line("bios_mode", std::string("\"mode\":\"") + hex + "h\",\"ok\":" + (ok ? "true" : "false"));
}

void TraceWriter::OnDacLoad(std::uint8_t index, platform::DacColor color) {
  Line("dac", "\"index\":" + std::to_string(index) + ",\"rgb\":[" + std::to_string(color.red) +
                  "," + std::to_string(color.green) + "," + std::to_string(color.blue) + "]");
}

void TraceWriter::OnKeyWaiting(bool waiting) {
  Line("key_waiting", std::string("\"result\":") + (waiting ? "true" : "false"));
}

void TraceWriter::OnConsoleOutput(std::string_view text) {
  Line("console_out", "\"text\":" + Quote(text));
}

void TraceWriter::OnConsoleInput(std::string_view line) {
  Line("console_in", "\"line\":" + Quote(line));
}

void TraceWriter::OnExit(int code) {
  Line("exit", "\"code\":" + std::to_string(code));
  if (write_error_ == 0 && std::fflush(out_) != 0) write_error_ = errno != 0 ? errno : EIO;
}

}  // namespace record
