// The show driver: the program body, its default file locations and the
// globals that live across the phases.
#pragma once

#include <cstdint>

#include "platform/runtime.h"
#include "platform/short_text.h"
#include "show/card.h"

namespace show {

extern platform::ShortText BgiDir;       // directory handed to InitGraph
extern platform::ShortText PictureDir;   // directory of the picture, normally ending in "\"
extern platform::ShortText PictureName;  // file name of the picture
extern std::int16_t SvgaMode;            // 0 (320×200) or 2 (640×480)
extern std::int16_t GraphDriver;
extern std::int16_t GraphMode;
extern std::int16_t GraphErrorCode;
extern platform::ExitProcedure SavedExitHook;

// The program body with the original card.
void ShowSequence();
// The program body with the words and picture of `card`; for the original card
// (a default-made Card) it is ShowSequence step for step. A name of its own,
// so that ShowSequence stays one function that RunProgram takes as it is.
void PlayCard(const Card& card);
void InitPaths();
// Every global of the show back to its value at program load.
void ResetShowState();

}  // namespace show
