// Where the show looks for its files: set at the start from the start
// directory, changed by the prompts that ask for them.
#pragma once

#include "platform/short_text.h"

namespace show {

extern platform::ShortText BgiDir;       // directory handed to InitGraph
extern platform::ShortText PictureDir;   // directory of the picture, normally ending in "\"
extern platform::ShortText PictureName;  // file name of the picture

}  // namespace show
