// A card's link: its words and its photo, coded and read back.
#include "assets/card_link.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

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

using Rgb = std::array<std::uint8_t, 3>;

// Under Snow::kDark the tones darker than kDarkLuma all become the night,
// whatever their detail: a link codes them as one flat tone, their mean
// (which a full photo's night is), so its bytes go to what the card shows.
bool InNight(const LinkPhoto& photo, const std::uint8_t* p) {
  return photo.snow == Snow::kDark && Luma(p[0], p[1], p[2]) < kDarkLuma;
}

Rgb NightTone(const LinkPhoto& photo) {
  std::array<std::int64_t, 3> sum{};
  std::int64_t count = 0;
  for (std::size_t at = 0; at < photo.rgb.size(); at += 3) {
    if (!InNight(photo, &photo.rgb[at])) continue;
    ++count;
    for (int c = 0; c < 3; ++c) sum[c] += photo.rgb[at + c];
  }
  Rgb tone{};
  for (int c = 0; count > 0 && c < 3; ++c)
    tone[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
  return tone;
}

// A tone above the night kept at least `margin` clear of it, so that coding
// does not turn it to night.
void ClearOfTheNight(const LinkPhoto& photo, std::uint8_t* p, int margin) {
  const int lift = photo.snow == Snow::kDark ? kDarkLuma + margin - Luma(p[0], p[1], p[2]) : 0;
  for (int c = 0; lift > 0 && c < 3; ++c)
    p[c] = static_cast<std::uint8_t>(std::min(255, p[c] + lift));
}

// The lossy coding's pixels. The photo's picture and the link's are quantised
// apart, so the photo is drawn halfway to its picture's colours (`shown`),
// where the link's lands on the same entries; its night is flat, and the
// tones just above lifted 8 levels clear, as coarse coding moves them.
constexpr int kNightMargin = 8;

std::vector<std::uint8_t> HalfwayToThePicture(const LinkPhoto& photo,
                                              const std::vector<std::uint8_t>& shown) {
  const Rgb night = NightTone(photo);
  std::vector<std::uint8_t> rgb = photo.rgb;
  for (std::size_t at = 0; at < rgb.size(); at += 3) {
    std::uint8_t* p = &rgb[at];
    if (InNight(photo, p)) {
      std::copy(night.begin(), night.end(), p);
      continue;
    }
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] + shown[at + c] + 1) / 2);
    ClearOfTheNight(photo, p, kNightMargin);
  }
  return rgb;
}

// The lossless coding's pixels: the picture's own colours, which the link's
// picture takes back as they are, with `keep` of them. The others give way
// in turn, each to its nearest remaining colour, the one whose pixels would
// move least (their count times the distance squared) first: fewer colours
// pack smaller. The night is its flat tone.
class PictureColours {
 public:
  PictureColours(const LinkPhoto& photo, const std::vector<std::uint8_t>& shown)
      : photo_(photo), night_(NightTone(photo)) {
    std::vector<std::int64_t> count;
    std::unordered_map<std::uint32_t, int> found;
    which_.reserve(shown.size() / 3);
    for (std::size_t at = 0; at < shown.size(); at += 3) {
      if (InNight(photo, &photo.rgb[at])) {
        which_.push_back(kNight);
        continue;
      }
      const Rgb colour{shown[at], shown[at + 1], shown[at + 2]};
      const auto [it, added] =
          found.try_emplace(std::uint32_t{colour[0]} << 16 | colour[1] << 8 | colour[2],
                            static_cast<int>(colours_.size()));
      if (added) {
        colours_.push_back(colour);
        count.push_back(0);
      }
      ++count[static_cast<std::size_t>(it->second)];
      which_.push_back(it->second);
    }
    FindMerges(std::move(count));
  }

  int Count() const { return static_cast<int>(colours_.size()); }

  std::vector<std::uint8_t> Pixels(int keep) const {
    std::vector<int> to(colours_.size());
    for (std::size_t i = 0; i < to.size(); ++i) to[i] = static_cast<int>(i);
    for (std::size_t m = 0; m + keep < colours_.size() && m < merges_.size(); ++m)
      to[static_cast<std::size_t>(merges_[m].gone)] = merges_[m].into;
    std::vector<Rgb> kept(colours_.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      int at = static_cast<int>(i);
      while (to[static_cast<std::size_t>(at)] != at) at = to[static_cast<std::size_t>(at)];
      kept[i] = colours_[static_cast<std::size_t>(at)];
      // A colour the picture dithered in below the night's tones would be night in the link's.
      ClearOfTheNight(photo_, kept[i].data(), 0);
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(which_.size() * 3);
    for (const int which : which_) {
      const Rgb& colour = which == kNight ? night_ : kept[static_cast<std::size_t>(which)];
      rgb.insert(rgb.end(), colour.begin(), colour.end());
    }
    return rgb;
  }

 private:
  struct Merge {
    int gone, into;
  };

  static std::int64_t Distance(const Rgb& a, const Rgb& b) {
    std::int64_t sum = 0;
    for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
    return sum;
  }

  void FindMerges(std::vector<std::int64_t> weight) {
    const std::size_t n = colours_.size();
    std::vector<bool> alive(n, true);
    std::vector<std::size_t> nearest(n);
    std::vector<std::int64_t> distance(n);
    const auto find_nearest = [&](std::size_t a) {
      distance[a] = -1;
      for (std::size_t b = 0; b < n; ++b) {
        const std::int64_t d = Distance(colours_[a], colours_[b]);
        if (b != a && alive[b] && (distance[a] < 0 || d < distance[a])) {
          distance[a] = d;
          nearest[a] = b;
        }
      }
    };
    for (std::size_t a = 0; a < n; ++a) find_nearest(a);
    for (std::size_t left = n; left > 1; --left) {
      std::size_t gone = n;
      for (std::size_t a = 0; a < n; ++a) {
        if (alive[a] && (gone == n || weight[a] * distance[a] < weight[gone] * distance[gone]))
          gone = a;
      }
      const std::size_t into = nearest[gone];
      alive[gone] = false;
      weight[into] += weight[gone];
      merges_.push_back({static_cast<int>(gone), static_cast<int>(into)});
      for (std::size_t a = 0; a < n; ++a) {
        if (alive[a] && nearest[a] == gone) find_nearest(a);
      }
    }
  }

  static constexpr int kNight = -1;
  const LinkPhoto& photo_;
  const Rgb night_;
  std::vector<Rgb> colours_;
  std::vector<int> which_;  // each pixel's colour, or kNight
  std::vector<Merge> merges_;
};

bool EncodeWebp(const Rect& area, const std::vector<std::uint8_t>& rgb, const WebPConfig& config,
                WebpBytes& out) {
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return false;
  // Imported as ARGB: libwebp converts to YUV sharply only from there (RGB
  // imported as YUV is converted then and there), and lossless codes it as it is.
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

// Lossy at `quality`, tuned for PSNR, which the link's picture is held to
// (bench/link-bench): no spatial noise shaping, the slowest and best search,
// sharp RGB to YUV.
bool LossyConfig(int quality, WebPConfig& config) {
  if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, static_cast<float>(quality))) return false;
  config.sns_strength = 0;
  config.method = 6;
  config.use_sharp_yuv = 1;
  return true;
}

// Lossless at the effort past which the bench's links keep as many colours
// for more time (levels 3 to 7 within 0.5 dB, 5 and 7 the same to 0.2 dB,
// 9 twenty times as long).
constexpr int kLosslessLevel = 5;

bool LosslessConfig(WebPConfig& config) {
  return WebPConfigInit(&config) && WebPConfigLosslessPreset(&config, kLosslessLevel);
}

// The largest setting in [low, high] whose link `link_at` makes within `most`
// bytes (a link grows with the setting, or nearly so), its link in `link`;
// -1 when even `low`'s does not fit, with its size in `smallest`, or when
// the photo cannot be coded (`smallest` 0). `low` is tried last, when no
// other fits.
template <typename LinkAt>
int LargestThatFits(int low, int high, std::size_t most, const LinkAt& link_at, std::string& link,
                    std::size_t& smallest) {
  std::string made;
  smallest = 0;
  const int lowest = low;
  bool found = false;
  while (low < high) {
    const int mid = (low + high + 1) / 2;
    if (link_at(mid, made) && made.size() <= most) {
      low = mid;
      link = made;
      found = true;
    } else {
      high = mid - 1;
    }
  }
  if (found) return low;
  if (!link_at(lowest, made)) return -1;
  smallest = made.size();
  if (made.size() > most) return -1;
  link = made;
  return lowest;
}

std::string PlaceName(Place place) {
  return place == Place::kFull ? "full" : "frame";
}

std::string SnowName(Snow snow) {
  return snow == Snow::kNone ? "none" : "dark";
}

}  // namespace

bool MakeCardLink(std::string_view site, std::string_view words, const LinkPhoto* photo,
                  std::string& link, LinkCoding& coding, std::string& error,
                  std::vector<LinkCoding>* tried) {
  const std::string head = std::string(site) + "#v=";
  const std::string parts = WordsParts(words);
  coding = {};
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
  std::vector<std::uint8_t> picture;
  // The picture the card made of this photo has: the search a photo is made with.
  const PictureOptions made{{}, photo->place, photo->snow, Search::kQuick};
  if (!CardPictureOfArea(photo->rgb, made, picture, error)) return false;
  const std::vector<std::uint8_t> shown = ShownArea(picture, area);
  const auto link_of = [&](const std::vector<std::uint8_t>& rgb, const WebPConfig& config,
                           std::string& made) {
    WebpBytes webp;
    if (!EncodeWebp(area, rgb, config, webp)) return false;
    made = head + std::string(kPhotoVersion) + parts + "&photo=" + Base64Url(webp.data, webp.size) +
           "&place=" + PlaceName(photo->place) + "&snow=" + SnowName(photo->snow);
    return true;
  };

  // Two codings, each at the most it keeps within the link's size; the link
  // is the one whose picture, read as its recipient reads it, is nearer the
  // photo's. Lossy keeps a photo's detail best; the picture's own colours
  // losslessly, a picture of few colours or of sharp edges (a screenshot).
  std::string lossy, lossless;
  std::size_t lossy_least = 0, lossless_least = 0;
  const std::vector<std::uint8_t> halfway = HalfwayToThePicture(*photo, shown);
  const int quality = LargestThatFits(
      0, 100, most,
      [&](int q, std::string& made) {
        WebPConfig config;
        return LossyConfig(q, config) && link_of(halfway, config, made);
      },
      lossy, lossy_least);
  const PictureColours colours(*photo, shown);
  WebPConfig lossless_config;
  const int kept = LosslessConfig(lossless_config)
                       ? LargestThatFits(
                             std::min(1, colours.Count()), colours.Count(), most,
                             [&](int keep, std::string& made) {
                               return link_of(colours.Pixels(keep), lossless_config, made);
                             },
                             lossless, lossless_least)
                       : -1;
  const auto nearness = [&](const std::string& made) {
    LinkCard card;
    std::string why;
    if (!ReadCardLink(made, card, why) || card.picture.empty()) return -1.0;
    return Psnr(ShownArea(card.picture, area), shown);
  };
  const LinkCoding lossy_coding{false, quality, quality >= 0 ? nearness(lossy) : -1, lossy.size()};
  const LinkCoding lossless_coding{true, kept, kept >= 0 ? nearness(lossless) : -1,
                                   lossless.size()};
  if (tried) *tried = {lossy_coding, lossless_coding};
  if (lossy_coding.psnr < 0 && lossless_coding.psnr < 0) {
    std::size_t least = 0;  // the smaller link of the coarsest of each, 0 for none
    for (const std::size_t size : {lossy_least, lossless_least}) {
      if (size > 0 && (least == 0 || size < least)) least = size;
    }
    if (least == 0) {
      error = "the photo could not be coded as WebP";
    } else {
      error = "the link would be " + std::to_string(least) + " bytes even with its photo at " +
              "the coarsest, more than the " + std::to_string(most) + " a link may be; fewer " +
              "words leave more room for the photo";
    }
    return false;
  }
  const bool take_lossless = lossless_coding.psnr > lossy_coding.psnr;
  link = take_lossless ? lossless : lossy;
  coding = take_lossless ? lossless_coding : lossy_coding;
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
