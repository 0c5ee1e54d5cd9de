// yulecard-make's --help and --version texts: the kinds of output and the
// card's texts come from their tables, so they are said as the program takes them.
#include "help.h"

#include "hosts/common/cli.h"
#include "made_card.h"
#include "outputs.h"

namespace make {

// Builds the two texts as strings and hands them back; nothing is printed or kept here. Help sets
// fixed text around two parts made elsewhere: the kinds of output right after --output, and the
// card's texts right before --help. The fixed text is written by hand, so a changed option,
// default, limit or exit status must be changed here too.
std::string Help() {
  // The leading std::string makes each + join text, since two bare literals cannot be added.
  // Descriptions start after 25 characters, and lines that carry one on are indented as far. The
  // text after each inserted part starts a new option, so that part must end in a newline. The
  // signal statuses are sums: SIGINT is 2, so 128 + 2 gives 130, as SIGTERM (15) gives 143 and
  // SIGHUP (1) gives 129.
  return std::string(
             "Usage: yulecard-make [OPTION]... -o OUT\n"
             "Makes a yulecard card: the show's picture SAPIN640.BMP from a photo of yours\n"
             "(or our painted fir tree), with the snow and the 33 light bulbs laid out for\n"
             "it, and the greetings' words of your own. Play a card folder with\n"
             "yulecard --dir OUT, open a card.html in a browser.\n"
             "\n"
             "Options:\n"
             "  -o, --output=OUT       where the card goes, told by its name:\n") +
         make::KindsHelp() +
         "      --photo=FILE       the photo (JPEG, PNG, WebP, HEIF, AVIF or TIFF);\n"
         "                         without it the card has our painted fir tree\n"
         "      --crop=WHERE       the 4:3 part of the photo to use: center (default),\n"
         "                         top, bottom (the largest 4:3 rectangle there), or\n"
         "                         X,Y,W (the rectangle W pixels wide, 3/4 W high, with\n"
         "                         its top-left corner at X,Y of the upright photo)\n"
         "      --place=HOW        frame (default): the photo framed on the left of the\n"
         "                         painted scene, the bulbs on its fir tree; full: the\n"
         "                         photo is the whole picture, under the bulbs\n"
         "      --snow=WHERE       dark (default): snow falls over the photo's darkest\n"
         "                         tones as over the night; none: not over the photo\n"
         "      --no-loop          a GIF that plays once (by default it loops for ever)\n"
         "      --no-poster        a GIF or video of the show alone (by default it opens\n"
         "                         on the lit card for 1 s, which is what a chat or a\n"
         "                         file manager shows of it, and an MP4 has it as its\n"
         "                         cover)\n"
         "      --link=URL         the card a link gives (its words, and its photo when\n"
         "                         it has one), in place of --photo and the texts\n"
         "      --print-link       print the link of the card on standard output: its\n"
         "                         words and its photo as WebP, at most 16 KiB (48 KiB\n"
         "                         with --place full); without -o, only that\n"
         "      --site=URL         the site's address the link starts with (by default\n"
         "                         the one it was built with, if any)\n" +
         hosts::cli::CardTextsHelp(
             "As yulecard takes them; a card folder keeps them in WORDS.TXT.") +
         "  -h, --help             this text\n"
         "  -V, --version          the version and licence\n"
         "\n"
         "Nothing is written when the photo, a text or an option is refused; each file\n"
         "appears whole or not at all. Nothing of the photo's file but its pixels\n"
         "reaches the card: no EXIF data, no location, no file name. Without texts, a\n"
         "WORDS.TXT already in a card folder is left as it is.\n"
         "\n"
         "Exit status: 0 when the card was written, 1 when the photo could not be used\n"
         "or the card not written, 2 for a bad command line or words the card cannot\n"
         "show, and 128 + the signal when a signal that ends a process stopped it\n"
         "(130 SIGINT, 143 SIGTERM, 129 SIGHUP), with nothing written.\n";
}

// The licence named is that of this program as linked with libimagequant, not that of the rest of
// yulecard; a change in what is linked may change what this text has to say.
std::string Version() {
  // kProgram is a plain character pointer, so it is wrapped in a std::string before anything is
  // added; YULE_VERSION has to expand to something that can be appended to one.
  return std::string(kProgram) + " (yulecard) " + YULE_VERSION +
         "\n"
         "Makes a card for yulecard, the holiday greeting card from the DOS days.\n"
         "yulecard-make links libimagequant, so this program is free software under\n"
         "the GNU General Public License, version 3 or later (GPL-3.0-or-later): you\n"
         "may use, copy, change and pass it on under its terms; it comes with no\n"
         "warranty. The rest of yulecard is under the MIT licence.\n";
}

}  // namespace make
