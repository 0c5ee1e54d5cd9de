// A card's link: its words and its photo, coded and read back.
#include "assets/card_link.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "src/webp/decode.h"
#include "src/webp/encode.h"

namespace assets {
namespace {

constexpr std::string_view kWordsVersion = "1";  // words alone
constexpr std::string_view kPhotoVersion = "2";  // words and a photo

// As the browser's encodeURIComponent, so the page reads what this writes.
std::string PercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// As the page reads a part: '+' is a blank, %XX a byte.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64Url(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? bytes[i + 2] : 0);
    text += kBase64Url[(group >> 18) & 63];
    text += kBase64Url[(group >> 12) & 63];
    if (left > 1) text += kBase64Url[(group >> 6) & 63];
    if (left > 2) text += kBase64Url[group & 63];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    const char* at = c == '\0' ? nullptr : std::char_traits<char>::find(kBase64Url, 64, c);
    if (at == nullptr) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(at - kBase64Url);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone digit is no byte
  return bytes;
}

// The words file's texts as the link's parts: a part a line, comments left out.
std::string WordsParts(std::string_view words) {
  std::string parts;
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find('\n', at);
    if (end == std::string_view::npos) end = words.size();
    std::string_view line = words.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (line.starts_with('#') || colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    std::string lower(key);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parts += "&" + lower + "=" + PercentEncoded(value);
  }
  return parts;
}

struct WebpBytes {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ~WebpBytes() { WebPFree(data); }
};

// What the link codes, measured against the picture the photo makes (bench/
// link-bench): the two pictures are quantised apart, so the link's photo is
// drawn halfway to the picture's colours, where it lands on the same entries.
// Under the snow the dark tones all become the night, whatever their detail:
// they are coded as one flat tone (their mean, which a full photo's night
// is), so the bytes go to what the card shows, and the tones just above the
// night are lifted clear of it, so coding them does not turn them to night.
constexpr int kNightMargin = 8;

bool AsTheCardTakesIt(const LinkPhoto& photo, std::vector<std::uint8_t>& rgb, std::string& error) {
  std::vector<std::uint8_t> bmp;
  if (!CardPictureOfArea(photo.rgb, {{}, photo.place, photo.snow}, bmp, error)) return false;
  const Rect area = PhotoArea(photo.place);
  const Rect whole = PhotoArea(Place::kFull);
  // The picture's colour at a pixel of the area, as the show's 6-bit DAC shows it
  // (an 8-bit BMP: its colour table, blue first, then its rows, the bottom one first).
  const auto shown = [&](int x, int y, int c) {
    const std::size_t row = static_cast<std::size_t>(whole.height - 1 - (area.y + y));
    const int index = bmp[54 + 256 * 4 + row * whole.width + area.x + x];
    const int six = bmp[54 + index * 4 + 2 - c] >> 2;
    return (six << 2) | (six >> 4);
  };
  const auto dark = [&](const std::uint8_t* p) {
    return photo.snow == Snow::kDark && Luma(p[0], p[1], p[2]) < kDarkLuma;
  };
  std::array<std::int64_t, 3> sum{};
  std::int64_t count = 0;
  for (std::size_t at = 0; at < photo.rgb.size(); at += 3) {
    if (!dark(&photo.rgb[at])) continue;
    ++count;
    for (int c = 0; c < 3; ++c) sum[c] += photo.rgb[at + c];
  }
  rgb = photo.rgb;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * area.width + x) * 3];
      if (dark(p)) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        continue;
      }
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] + shown(x, y, c) + 1) / 2);
      const int lift =
          photo.snow == Snow::kDark ? kDarkLuma + kNightMargin - Luma(p[0], p[1], p[2]) : 0;
      for (int c = 0; lift > 0 && c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::min(255, p[c] + lift));
    }
  }
  return true;
}

bool EncodeWebp(const LinkPhoto& photo, const std::vector<std::uint8_t>& rgb, int quality,
                WebpBytes& out) {
  const Rect area = PhotoArea(photo.place);
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, static_cast<float>(quality))) return false;
  // Tuned for PSNR, which the link's picture is held to (bench/link-bench):
  // no spatial noise shaping, the slowest and best search, sharp RGB to YUV
  // (which libwebp does only from ARGB: RGB imported as YUV is converted there and then).
  config.sns_strength = 0;
  config.method = 6;
  config.use_sharp_yuv = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return false;
  picture.use_argb = 1;
  picture.width = area.width;
  picture.height = area.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok =
      WebPPictureImportRGB(&picture, rgb.data(), area.width * 3) && WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return false;
  }
  out.data = writer.mem;
  out.size = writer.size;
  return true;
}

std::string PlaceName(Place place) {
  return place == Place::kFull ? "full" : "frame";
}

std::string SnowName(Snow snow) {
  return snow == Snow::kNone ? "none" : "dark";
}

}  // namespace

bool MakeCardLink(std::string_view site, std::string_view words, const LinkPhoto* photo,
                  std::string& link, int& quality, std::string& error) {
  const std::string head = std::string(site) + "#v=";
  const std::string parts = WordsParts(words);
  quality = -1;
  if (!photo) {
    link = head + std::string(kWordsVersion) + parts;
    return true;
  }
  const Rect area = PhotoArea(photo->place);
  if (photo->rgb.size() != static_cast<std::size_t>(area.width) * area.height * 3) {
    error = "the photo is not the size of the card's photo area";
    return false;
  }
  const std::size_t most = photo->place == Place::kFull ? kMostFullLinkBytes : kMostFramedLinkBytes;
  const std::string tail = "&place=" + PlaceName(photo->place) + "&snow=" + SnowName(photo->snow);
  std::vector<std::uint8_t> coded;
  if (!AsTheCardTakesIt(*photo, coded, error)) return false;
  const auto link_at = [&](int q, std::string& made) {
    WebpBytes webp;
    if (!EncodeWebp(*photo, coded, q, webp)) return false;
    made = head + std::string(kPhotoVersion) + parts + "&photo=" + Base64Url(webp.data, webp.size) +
           tail;
    return true;
  };
  // The best quality that fits: a link grows with the quality, or nearly so.
  std::string made;
  if (!link_at(0, made)) {
    error = "the photo could not be coded as WebP";
    return false;
  }
  if (made.size() > most) {
    error = "the link would be " + std::to_string(made.size()) + " bytes even at the lowest " +
            "quality, more than the " + std::to_string(most) + " a link may be; fewer words " +
            "leave more room for the photo";
    return false;
  }
  int low = 0, high = 100;
  link = made;
  quality = 0;
  while (low < high) {
    const int mid = (low + high + 1) / 2;
    if (link_at(mid, made) && made.size() <= most) {
      low = mid;
      link = made;
      quality = mid;
    } else {
      high = mid - 1;
    }
  }
  return true;
}

bool ReadCardLink(std::string_view link, LinkCard& card, std::string& error) {
  card = LinkCard{};
  const std::size_t hash = link.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? link : link.substr(hash + 1);
  std::string lines;
  std::optional<std::string> version, photo, place, snow;
  std::size_t n = 0;
  for (std::size_t at = 0; at <= fragment.size();) {
    std::size_t end = fragment.find('&', at);
    if (end == std::string_view::npos) end = fragment.size();
    const std::string_view part = fragment.substr(at, end - at);
    at = end + 1;
    ++n;
    const std::string where = "part " + std::to_string(n) + " of the link";
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) {
      error = where + " has no \"=\"";
      return false;
    }
    const std::optional<std::string> key = PercentDecoded(part.substr(0, equals));
    const std::optional<std::string> value = PercentDecoded(part.substr(equals + 1));
    if (!key || !value) {
      error = where + " is not percent-encoded";
      return false;
    }
    std::optional<std::string>* single = *key == "v"       ? &version
                                         : *key == "photo" ? &photo
                                         : *key == "place" ? &place
                                         : *key == "snow"  ? &snow
                                                           : nullptr;
    if (single) {
      if (*single) {
        error = "the link gives " + *key + " twice";
        return false;
      }
      *single = *value;
      lines += "# " + *key + "\n";  // a line a part, so a words file's line n is part n
    } else if (value->find_first_of("\r\n") != std::string::npos) {
      error = where + " breaks its line; give each line as a part";
      return false;
    } else {
      lines += *key + ": " + *value + "\n";
    }
  }
  if (!version) {
    error = "the link has no v=";
    return false;
  }
  if (*version != kWordsVersion && *version != kPhotoVersion) {
    error = "the link is of version " + *version + ", from a newer page; this one reads versions " +
            std::string(kWordsVersion) + " and " + std::string(kPhotoVersion);
    return false;
  }
  card.words = lines;
  if (*version == kWordsVersion || !photo) return true;
  PictureOptions options;
  options.place = place && *place == "full" ? Place::kFull : Place::kFrame;
  options.snow = snow && *snow == "none" ? Snow::kNone : Snow::kDark;
  if ((place && *place != "full" && *place != "frame") ||
      (snow && *snow != "none" && *snow != "dark")) {
    card.photo_problem = "its place or snow is neither of those a card has";
    return true;
  }
  const Rect area = PhotoArea(options.place);
  const std::optional<std::vector<std::uint8_t>> webp = FromBase64Url(*photo);
  int width = 0, height = 0;
  std::uint8_t* rgb = webp ? WebPDecodeRGB(webp->data(), webp->size(), &width, &height) : nullptr;
  const std::unique_ptr<std::uint8_t, void (*)(void*)> held(rgb, WebPFree);
  if (!rgb) {
    card.photo_problem = "the photo in it is cut short or damaged";
    return true;
  }
  if (width != area.width || height != area.height) {
    card.photo_problem = "its photo is " + std::to_string(width) + "x" + std::to_string(height) +
                         ", not the " + std::to_string(area.width) + "x" +
                         std::to_string(area.height) + " of its place";
    return true;
  }
  card.photo = {std::vector<std::uint8_t>(rgb, rgb + static_cast<std::size_t>(width) * height * 3),
                options.place, options.snow};
  std::string why;
  if (!CardPictureOfArea(card.photo.rgb, options, card.picture, why)) {
    card.picture.clear();
    card.photo = {};
    card.photo_problem = "its photo makes no picture: " + why;
  }
  return true;
}

}  // namespace assets
