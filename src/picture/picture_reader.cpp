// Not written yet: no picture is shown.
#include "picture/picture_reader.h"

namespace picture {
void ShowPicture() {}
}  // namespace picture
