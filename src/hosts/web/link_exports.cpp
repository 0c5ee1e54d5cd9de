// The site's links: the card in use into a link (its words, and its photo
// when the maker made its picture) and a link read back into words and a
// picture, by the same code as yulecard-make's, so that one link makes one
// picture in every browser and on the desktop. The site's program alone
// links this.
#include "link_exports.h"

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hosts {
namespace {

assets::LinkPhoto g_made_photo;
int g_made_photo_number = 0;  // which photo it is, so a link made of it is made once
std::string g_link;
// What the last link was made of: the page asks again for the same card
// (each time the link is shown, shared or written into a card file), and a
// photo's link takes a second or so to choose and code.
std::string g_link_made_of;
std::string g_link_error;  // why that link could not be made, or empty
assets::LinkCard g_read;
std::string g_error;

}  // namespace

void NoteMadePhoto(assets::LinkPhoto photo) {
  g_made_photo = std::move(photo);
  ++g_made_photo_number;
}

}  // namespace hosts

extern "C" {

// The address the site was built to be published at (YULE_SITE_URL), or empty.
EMSCRIPTEN_KEEPALIVE const char* yule_site_url() {
  return YULE_SITE_URL;
}

// The link of the card with the words file text `words` (UTF-8) at `site`
// (empty: the fragment alone), with the maker's last photo when `with_photo`:
// the link, or empty with yule_link_error() saying why.
EMSCRIPTEN_KEEPALIVE const char* yule_card_link(const char* site, const char* words,
                                                int with_photo) {
  const bool photo = with_photo != 0 && !hosts::g_made_photo.rgb.empty();
  std::string made_of = std::string(site ? site : "") + '\0' + (words ? words : "") + '\0' +
                        (photo ? std::to_string(hosts::g_made_photo_number) : "");
  if (made_of == hosts::g_link_made_of) {
    hosts::g_error = hosts::g_link_error;
    return hosts::g_link.c_str();
  }
  assets::LinkCoding coding;
  hosts::g_error.clear();
  if (!assets::MakeCardLink(site ? site : "", words ? words : "",
                            photo ? &hosts::g_made_photo : nullptr, hosts::g_link, coding,
                            hosts::g_error)) {
    hosts::g_link.clear();
  }
  hosts::g_link_made_of = std::move(made_of);
  hosts::g_link_error = hosts::g_error;
  return hosts::g_link.c_str();
}

// Reads a link or its fragment: 0 with its words in yule_link_words() and its
// picture (if any) in yule_link_picture(); 1 with yule_link_error() saying why.
EMSCRIPTEN_KEEPALIVE int yule_read_link(const char* link) {
  hosts::g_error.clear();
  return assets::ReadCardLink(link ? link : "", hosts::g_read, hosts::g_error) ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* yule_link_words() {
  return hosts::g_read.words.c_str();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* yule_link_picture() {
  return hosts::g_read.picture.data();
}

EMSCRIPTEN_KEEPALIVE int yule_link_picture_size() {
  return static_cast<int>(hosts::g_read.picture.size());
}

// Why the read link's photo was left out (UTF-8), empty when it had none or it was good.
EMSCRIPTEN_KEEPALIVE const char* yule_link_photo_problem() {
  return hosts::g_read.photo_problem.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* yule_link_error() {
  return hosts::g_error.c_str();
}

}  // extern "C"
