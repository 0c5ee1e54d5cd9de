// Reading and writing our driver file format, and the Svga256 driver it carries.
#include "bgi_file.h"

#include <array>
#include <cstddef>

namespace platform {
namespace {

// The closing 0x1A is the DOS end-of-file character, so typing the file on a DOS console stops
// before the binary part.
constexpr std::array<std::uint8_t, 8> kSignature = {'Y', 'U', 'L', 'E', 'B', 'G', 'I', 0x1A};
constexpr std::size_t kMaxNameLength = 8;
constexpr std::size_t kMaxModes = 16;
constexpr std::size_t kChecksumBytes = 4;

// Reads forward through a span; every read checks what is left first, so no
// content can make it step outside.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Byte(std::uint8_t& value) {
    // The reads subtract from the size instead of adding to position_: position_ never passes the
    // end, so the difference cannot wrap, whatever length is asked for.
    if (bytes_.size() - position_ < 1) return false;
    value = bytes_[position_++];
    return true;
  }
  bool Word(std::uint16_t& value) {
    if (bytes_.size() - position_ < 2) return false;
    // Low byte first, the order PutWord writes: bytes 0x40 0x01 give 0x0140, or 320.
    value = static_cast<std::uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
    position_ += 2;
    return true;
  }
  // A failed read leaves both the position and `text` as they were.
  bool Text(std::size_t length, std::string& text) {
    if (bytes_.size() - position_ < length) return false;
    text.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + length));
    position_ += length;
    return true;
  }
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Needs at least four bytes and does not check. Each byte is widened before its shift, since a
// byte of 0x80 or more moved up 24 bits as a plain int would reach the sign bit.
std::uint32_t ReadLong(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // One entry is eight steps of the bit-reversed CRC-32 division, lowest bit first, so Crc32 can
    // take a whole byte per lookup.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// The standard CRC-32: the text "123456789" gives 0xCBF43926, and an empty span gives 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

BgiParseError ParseBgiFile(std::span<const std::uint8_t> bytes, BgiDriver& driver) {
  // Signature and checksum come first: only an intact file can tell us that
  // its version is one we do not know (a later version may be laid out otherwise).
  if (bytes.size() < kSignature.size() + 2 + kChecksumBytes) return BgiParseError::kDamaged;
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    if (bytes[i] != kSignature[i]) return BgiParseError::kDamaged;
  }
  const std::size_t body_size = bytes.size() - kChecksumBytes;
  const auto body = bytes.first(body_size);
  if (Crc32(body) != ReadLong(bytes.subspan(body_size))) return BgiParseError::kDamaged;

  // Reads the body only, so the checksum's four bytes can never pass for a mode and AtEnd means
  // the end of the mode list.
  Reader reader(body.subspan(kSignature.size()));
  std::uint16_t version = 0;
  reader.Word(version);  // present: the size check above covers it
  if (version != kBgiFormatVersion) return BgiParseError::kUnknownVersion;

  // Filled apart from `driver`, which therefore stays untouched on every error return.
  BgiDriver parsed;
  std::uint8_t name_length = 0;
  // The length is tested before Text uses it; the order of these conditions matters.
  if (!reader.Byte(name_length) || name_length < 1 || name_length > kMaxNameLength ||
      !reader.Text(name_length, parsed.name)) {
    return BgiParseError::kDamaged;
  }
  std::uint8_t mode_count = 0;
  if (!reader.Byte(mode_count) || mode_count < 1 || mode_count > kMaxModes) {
    return BgiParseError::kDamaged;
  }
  for (int i = 0; i < mode_count; ++i) {
    BgiMode mode;
    if (!reader.Word(mode.number) || !reader.Word(mode.width) || !reader.Word(mode.height) ||
        !reader.Word(mode.vbe_mode)) {
      return BgiParseError::kDamaged;
    }
    parsed.modes.push_back(mode);
  }
  // Bytes left after the announced modes are refused, even under a matching checksum.
  if (!reader.AtEnd()) return BgiParseError::kDamaged;
  driver = std::move(parsed);
  return BgiParseError::kNone;
}

std::vector<std::uint8_t> WriteBgiFile(const BgiDriver& driver) {
  // The same limits as in ParseBgiFile, so whatever is written can be read back, and both counts
  // fit their single byte. An empty result means the driver was refused.
  if (driver.name.empty() || driver.name.size() > kMaxNameLength || driver.modes.empty() ||
      driver.modes.size() > kMaxModes) {
    return {};
  }
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  PutWord(out, kBgiFormatVersion);
  out.push_back(static_cast<std::uint8_t>(driver.name.size()));
  out.insert(out.end(), driver.name.begin(), driver.name.end());
  out.push_back(static_cast<std::uint8_t>(driver.modes.size()));
  for (const BgiMode& mode : driver.modes) {
    PutWord(out, mode.number);
    PutWord(out, mode.width);
    PutWord(out, mode.height);
    PutWord(out, mode.vbe_mode);
  }
  // Taken before its own bytes are appended, so it covers everything from the signature to the
  // last mode.
  const std::uint32_t crc = Crc32(out);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(crc >> shift));
  return out;
}

BgiDriver Svga256Driver() {
  // Must stay within WriteBgiFile's limits, or the recorder would write an empty driver file. As
  // it stands, the file has 63 bytes: 8 signature, 2 version, 1 + 7 name, 1 + 5 × 8 modes, 4
  // checksum.
  return BgiDriver{"SVGA256",
                   {
                       {0, 320, 200, 0x13},
                       {1, 640, 400, 0x100},
                       {2, 640, 480, 0x101},
                       {3, 800, 600, 0x103},
                       {4, 1024, 768, 0x105},
                   }};
}

}  // namespace platform
