// The trace writer.
#include "trace.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/code_pages.h"
#include "platform/cp437.h"

namespace record {
namespace {

// What is held before it is written: lines go out in blocks, as stdio's would.
constexpr std::size_t kBlockBytes = 16 * 1024;
// How long a write to a pipe that is full waits before it looks at the stop again.
constexpr int kStopCheckMs = 20;

}  // namespace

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
  char head[64];
  std::snprintf(head, sizeof head, "{\"t\":%" PRIu64 ",\"event\":\"", clock_.NowMs());
  (((held_ += head) += event) += fields.empty() ? "\"" : "\",") += fields;
  held_ += "}\n";
  if (held_.size() >= kBlockBytes) Flush();
}

// The descriptor does not block: a FIFO whose reader has stopped reading would
// otherwise hold the write, and the recording, past a stop for good.
void TraceWriter::Flush() {
  std::size_t done = 0;
  while (write_error_ == 0 && done < held_.size()) {
    const ssize_t n = write(fd_, held_.data() + done, held_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (stopped_ && stopped_()) {
        write_error_ = ECANCELED;
      } else if (errno == EAGAIN) {
        pollfd ready{fd_, POLLOUT, 0};
        poll(&ready, 1, kStopCheckMs);
      }
    } else {
      write_error_ = n == 0 ? EIO : errno;
    }
  }
  held_.clear();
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

void TraceWriter::OnCodePage(int number) {
  Line("code_page", "\"number\":" + std::to_string(number) +
                        ",\"text\":" + Quote("drawn with " + platform::CodePageWords(number)));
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
  Flush();
}

}  // namespace record
