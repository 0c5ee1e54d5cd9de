// The one-file card: base64, deflate, and the card player's data element.
#include "html_card.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "hosts/common/show_files.h"
#include "hosts/common/staged_output.h"
#include "outputs.h"

namespace make {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlayerFileName = "yulecard-card.html";
constexpr std::string_view kCardDataPlace =
    R"(<script id="yulecard-card-data" type="application/json">{}</script>)";
constexpr std::size_t kMaxCardBytes = 1024 * 1024;

std::optional<Bytes> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string Base64(const Bytes& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// zlib's format, which the page's DecompressionStream('deflate') reads.
std::optional<Bytes> Deflated(const Bytes& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes packed(size);
  if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) {
    return std::nullopt;
  }
  packed.resize(size);
  return packed;
}

}  // namespace

int WriteHtmlCard(const MadeCard& card, const OutputOptions& options) {
  const std::string& output = options.output;
  std::string error;
  const std::optional<fs::path> data = DataFolder(output, error);
  if (!data) return Fail(error);
  const fs::path player_path = *data / kPlayerFileName;
  const std::optional<Bytes> player = ReadBytes(player_path);
  if (!player) {
    return Fail("cannot make " + output + ": the card's player " + kPlayerFileName +
                " is not installed beside " + hosts::kDriverFileName + " in " + data->string() +
                "; build it with bash web/build, then build again");
  }
  std::string html(player->begin(), player->end());
  const std::size_t at = html.find(kCardDataPlace);
  if (at == std::string::npos || html.find(kCardDataPlace, at + 1) != std::string::npos) {
    return Fail("cannot make " + output + ": " + player_path.string() +
                " has not the one place for the card's data a card player has");
  }
  const std::optional<Bytes> picture = Deflated(card.picture);
  if (!picture) return Fail("cannot make " + output + ": the picture could not be compressed");
  std::string json = "{";
  if (!card.words.empty()) json += "\"words\":\"" + Base64(card.words) + "\",";
  json += "\"picture\":\"" + Base64(*picture) + "\"}";
  html.replace(at, kCardDataPlace.size(),
               R"(<script id="yulecard-card-data" type="application/json">)" + json + "</script>");
  if (html.size() > kMaxCardBytes) {
    return Fail("cannot make " + output + ": it would be " + std::to_string(html.size()) +
                " bytes, more than the 1 MiB (1048576 bytes) a card may be; a photo with " +
                "less fine detail, or --snow none, packs smaller");
  }
  const Bytes page(html.begin(), html.end());
  if (!hosts::WriteStagedFile(kProgram, output, page, error)) return Fail(error);
  std::fprintf(stderr, "%s: %s, %zu bytes\n", kProgram, output.c_str(), html.size());
  return 0;
}

}  // namespace make
