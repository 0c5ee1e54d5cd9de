// The show driver: the program body, its default file locations and the
// reset of every global that lives across the phases.
#pragma once

#include "show/card.h"

namespace show {

// The program body with the original card.
void ShowSequence();
// The program body with the words of `card`; for the original card
// (a default-made Card) it is ShowSequence step for step. A name of its own,
// so that ShowSequence stays one function that RunProgram takes as it is.
void PlayCard(const Card& card);
// The show's file locations (show_paths.h) from the start directory.
void InitPaths();
// Every global of the show back to its value at program load.
void ResetShowState();

}  // namespace show
