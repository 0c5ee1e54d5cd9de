// Draws the 8×8 face as a PNG sample sheet: all 256 codes of one code page in a 16×16
// grid, then greetings as the show would draw them on a 320×200 screen, and box drawing
// one line under another to show that it joins.
//   usage: render-font8x8 OUT.png [SCALE [CODE_PAGE]]
//   (SCALE pixels per font pixel, 3 by default; code page 437 by default)
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_pages.h"
#include "platform/cp437.h"
#include "platform/fonts.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kPaper = {16, 16, 48};
constexpr Rgb kCell = {32, 32, 80};  // a glyph's own 8×8 cell in the grid
constexpr Rgb kInk = {255, 232, 96};
constexpr Rgb kLabel = {128, 128, 176};

// The eight lines are UTF-8 text, turned into codes of `code_page` only when drawn. The array size
// is the same for each code page, so a page with fewer greetings fills up with empty strings,
// which draw nothing but still take their place.
struct Greetings {
  int code_page;
  std::array<std::string_view, 8> lines;
};

// What each code page is for, in its own words; a line the code page cannot draw is left out.
constexpr Greetings kGreetings[] = {
    {437,
     {"Joyeux Noël", "Frohe Weihnachten", "¡Feliz Navidad!", "God Jul och Gott Nytt År",
      "Feliz Año Nuevo", "Ça va · Schöne Grüße · Café", "ÄRGER ÖL ÜBER Ñ É Å Ç",
      "αßΓπΣσµτΦΘΩδ∞φε∩ ≡±≥≤⌠÷≈°∙·√ⁿ²■"}},
    {850,
     {"JOYEUX NOËL · DE LA PART DE RENÉE", "¡FELIZ NAVIDAD Y PRÓSPERO AÑO NUEVO!",
      "FELIZ NATAL E PRÓSPERO ANO NOVO", "GLEÐILEG JÓL OG FARSÆLT", "Gleðileg jól",
      "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞ", "àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ",
      "© ® ¤ ¦ § ¨ ¯ ´ ¸ ¹ ² ³ ¼ ½ ¾ µ ¶ ı ‗"}},
    {852,
     {"WESOŁYCH ŚWIĄT · VESELÉ VÁNOCE", "BOLDOG KARÁCSONYT · SRETAN BOŽIĆ",
      "CRĂCIUN FERICIT · VESELÉ VIANOCE", "Wesołych Świąt, ďakujem, Ľudo",
      "ĄĆČĎĘĚĹĽŁŃŇŐŔŘŚŠŞŤŢŮŰŹŻŽĂÁÂÄÉËÍÎ", "ąćčďęěĺľłńňőŕřśšşťţůűźżžăđĐ",
      "ÓÔÖÚÜÝ óôöúüý ˇ ˘ ˙ ˛ ˝ ´ ¨ ¸ § ¤ ×", "Gruß · Ça · Österreich"}},
    {857,
     {"MUTLU NOELLER VE İYİ YILLAR", "Mutlu yıllar, iyi bayramlar", "ĞİŞÇÖÜ ğışçöü",
      "ÀÁÂÃÄÅÈÉÊËÌÍÎÏÒÓÔÕÖØÙÚÛÜ", "àáâãäåèéêëìíîïòóôõöøùúûüÿ", "© ® ¤ ¦ § ¨ ¯ ´ ¸ ¹ ² ³ ¾ ¶ µ", "",
      ""}},
    {775,
     {"LINKSMŲ KALĖDŲ · HÄID JÕULE", "PRIECĪGUS ZIEMASSVĒTKUS · ŠVENČIŲ", "Priecīgus Ziemassvētkus",
      "ĀČĒĢĪĶĻŅŌŖŠŪŽĄĘĖĮŲ ÄÕÖÜ ÅÆØ ŁŚŹŻĆŃ", "āčēģīķļņōŗšūžąęėįų äõöü åæø łśźżćń",
      "“Linksmų” „šventų” ’ ¦ © ® ¤ ¹ ² ³ ¾ ×", "", ""}},
    {866,
     {"С НОВЫМ ГОДОМ И РОЖДЕСТВОМ", "ЧЕСТИТА КОЛЕДА · ХРИСТОС СЕ РОДИ", "С Новым годом!",
      "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
      "ЄЇЎ єїў № ¤ ° ∙ · √ ■", "", ""}},
    {1125,
     {"З РІЗДВОМ ХРИСТОВИМ", "ЩАСЛИВОГО НОВОГО РОКУ · ҐАНОК", "З Різдвом! Ґанок, Їжак, Єва",
      "ҐЄІЇ ґєії", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЮЯ", "абвгдежзийклмнопрстуфхцчшщьюя", "", ""}},
    {737,
     {"ΚΑΛΑ ΧΡΙΣΤΟΥΓΕΝΝΑ", "ΚΑΙ ΕΥΤΥΧΙΣΜΕΝΟ ΤΟ ΝΕΟ ΕΤΟΣ", "Καλά Χριστούγεννα!",
      "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ ΆΈΉΊΌΎΏΪΫ", "αβγδεζηθικλμνξοπρσςτυφχψω",
      "άέήίόύώϊϋ ± ≥ ≤ ÷ ≈ ° √ ² ■", "", ""}},
};

// Box drawing, shades and blocks one line under another, as they join on screen.
constexpr std::string_view kJoined[] = {
    "┌──┬──┐ ╔══╦══╗ ╓──╥──╖ ╒══╤══╕ ░▒▓█ ⌠",
    "│  │  │ ║  ║  ║ ║  ║  ║ │  │  │ ░▒▓█ ⌡",
    "├──┼──┤ ╠══╬══╣ ╟──╫──╢ ╞══╪══╡ ▀▀▄▄ ▌▐",
    "└──┴──┘ ╚══╩══╝ ╙──╨──╜ ╘══╧══╛ ▄▄▀▀ ▐▌",
};

// Pixels lie row by row from the top, so (x, y) is at y * width + x, and `pixels` must hold width
// * height entries before anything is drawn.
struct Image {
  int width;
  int height;
  std::vector<Rgb> pixels;

  // The caller keeps the rectangle inside the image, as no bounds are checked here: in a 320-wide
  // image, x = 320 on row 0 would land on the first pixel of row 1.
  void Fill(int x, int y, int w, int h, Rgb colour) {
    for (int row = y; row < y + h; ++row) {
      for (int column = x; column < x + w; ++column) {
        pixels[static_cast<std::size_t>(row * width + column)] = colour;
      }
    }
  }
  // One glyph at (x, y) in font pixels; only set pixels are drawn, as the show does.
  void Glyph(int x, int y, std::uint8_t code, Rgb colour, int code_page = 437) {
    const auto glyph = platform::Glyph8x8(code, code_page);
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // Each byte is one row of the glyph with its leftmost pixel in the top bit: 0x80 tests
        // column 0 and 0x01 tests column 7.
        if (glyph[static_cast<std::size_t>(row)] & (0x80u >> column)) {
          Fill(x + column, y + row, 1, 1, colour);
        }
      }
    }
  }
};

// Enlarges while writing: the image stays at one entry per font pixel, and one output row at a
// time is built and handed to libpng. False if the file cannot be opened, libpng fails or the
// final close fails.
bool WritePng(const char* path, const Image& image, int scale) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns non-zero and runs
  // the cleanup. The null test comes first because png_jmpbuf needs a valid `png`.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // Eight bits a channel in RGB makes three bytes a pixel, the layout that `line` is filled with
  // below. The header must be set before png_write_info writes it.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width * scale),
               static_cast<png_uint_32>(image.height * scale), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> line(static_cast<std::size_t>(image.width * scale * 3));
  for (int y = 0; y < image.height * scale; ++y) {
    for (int x = 0; x < image.width * scale; ++x) {
      // Integer division repeats each font pixel `scale` times both ways: at scale 3, output
      // columns 6, 7 and 8 all read image column 2.
      const Rgb& rgb =
          image.pixels[static_cast<std::size_t>((y / scale) * image.width + x / scale)];
      for (std::size_t channel = 0; channel < 3; ++channel) {
        line[static_cast<std::size_t>(x) * 3 + channel] = rgb[channel];
      }
    }
    png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
  return std::fclose(file) == 0;
}

}  // namespace

// Checks the arguments, lays out the sheet in font pixels, draws it and writes it. Exit code 2
// means bad arguments, 1 that the file could not be written.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s OUT.png [SCALE [CODE_PAGE]]\n", argv[0]);
    return 2;
  }
  const int scale = argc >= 3 ? std::atoi(argv[2]) : 3;
  // atoi gives 0 for text that is not a number, so such a scale is refused here too.
  if (scale < 1 || scale > 16) {
    std::fprintf(stderr, "scale must be 1 to 16\n");
    return 2;
  }
  const int code_page = argc == 4 ? std::atoi(argv[3]) : platform::kDefaultCodePage;
  const platform::CodePageTable* page = platform::FindCodePage(code_page);
  const Greetings* greetings = nullptr;
  for (const Greetings& entry : kGreetings) {
    if (entry.code_page == code_page) greetings = &entry;
  }
  // Both are needed: the table to turn text into codes, and the greetings to have something to
  // draw.
  if (page == nullptr || greetings == nullptr) {
    std::fprintf(stderr, "the face has no code page %s\n", argv[3]);
    return 2;
  }
  // The grid: 12 font pixels a cell, row and column labels in hexadecimal; below it a
  // 320-pixel-wide strip of greetings, 12 pixels a line.
  constexpr int kPitch = 12;
  constexpr int kGridLeft = 12;
  constexpr int kGridTop = 12;
  constexpr int kWidth = 320;
  // 12 + 16 * 12 + 8 = 212, which leaves 8 pixels free under the grid.
  constexpr int kGreetingsTop = kGridTop + 16 * kPitch + 8;
  // Any entry would do for the count, since all have eight lines: 212 + 8 * 12 + 4 = 312. The
  // height is then 312 + 4 * 8 + 8 = 352, whatever the code page.
  constexpr int kJoinedTop = kGreetingsTop + static_cast<int>(kGreetings[0].lines.size()) * 12 + 4;
  constexpr int kHeight = kJoinedTop + static_cast<int>(std::size(kJoined)) * 8 + 8;
  Image image{kWidth, kHeight,
              std::vector<Rgb>(static_cast<std::size_t>(kWidth * kHeight), kPaper)};
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    const auto digit = static_cast<std::uint8_t>(kHex[static_cast<std::size_t>(i)]);
    // The added 2 centres an 8-pixel glyph in its 12-pixel step, and puts each label in line with
    // its column or row.
    image.Glyph(kGridLeft + i * kPitch + 2, 2, digit, kLabel);
    image.Glyph(2, kGridTop + i * kPitch + 2, digit, kLabel);
  }
  for (int code = 0; code < 256; ++code) {
    // The low hexadecimal digit picks the column and the high one the row: code 0x41 goes to
    // column 1, row 4, at x = 26, y = 62.
    const int x = kGridLeft + (code % 16) * kPitch + 2;
    const int y = kGridTop + (code / 16) * kPitch + 2;
    // The cell goes first, as the glyph sets only its own pixels and a later fill would cover it.
    image.Fill(x, y, 8, 8, kCell);
    image.Glyph(x, y, static_cast<std::uint8_t>(code), kInk, code_page);
  }
  const auto draw_lines = [&](std::span<const std::string_view> lines, int top, int pitch) {
    int y = top;
    for (std::string_view line : lines) {
      int x = 8;
      // The loop has no step of its own: it relies on NextUtf8 to move `at` past what it has read.
      for (std::size_t at = 0; at < line.size();) {
        const std::optional<char32_t> c = platform::NextUtf8(line, at);
        const std::optional<std::uint8_t> code = c ? platform::CodeOf(*page, *c) : std::nullopt;
        // A character that cannot be decoded or is not in the code page leaves a blank cell, and
        // the rest of the line keeps its place. From x = 8, the last glyph that fits starts at
        // 312, so a line shows at most 39.
        if (code && x + 8 <= kWidth) image.Glyph(x, y, *code, kInk, code_page);
        x += 8;
      }
      y += pitch;
    }
  };
  draw_lines(greetings->lines, kGreetingsTop, 12);
  // A pitch of 8, the glyph's own height, leaves no gap between lines, so vertical strokes can
  // meet; the greetings' pitch of 12 leaves 4 pixels.
  draw_lines(kJoined, kJoinedTop, 8);
  if (!WritePng(argv[1], image, scale)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
