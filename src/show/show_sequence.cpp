// The program body: the default file locations, then the phases in their
// fixed order, each graphics period entered and left around its phases.
#include "show/show_sequence.h"

#include "greeting/particle_greeting.h"
#include "picture/picture_reader.h"
#include "platform/bios.h"
#include "platform/dos_files.h"
#include "platform/graph.h"
#include "show/graphics_startup.h"
#include "show/show_paths.h"
#include "winter/snowfall.h"
#include "winter/tree_lights.h"

namespace show {

platform::ShortText BgiDir;
platform::ShortText PictureDir;
platform::ShortText PictureName;

// A DOS program finds its globals as its image holds them each time it is
// loaded. One process here may play the show many times (the page's "Play
// again", the tests, the fuzzers, the benchmarks), on a machine that
// RunProgram powers on afresh; so the program body begins by giving every
// global of the show that value again, and no run sees what an earlier one
// left, even one ended halfway. This is the one place that does it; each part
// resets its own globals beside their definitions. Working state that a phase
// sets up on entry anyway (CycleStep, the snowfall's frame) is reset here too,
// so that the rule has no exceptions to remember.
void ResetShowState() {
  BgiDir = {};
  PictureDir = {};
  PictureName = {};
  ResetGraphicsState();
  picture::ResetPictureState();
  winter::ResetSnowfallState();
  winter::ResetTreeLightsState();
}

void InitPaths() {
  // "C:\" at the root, "C:\CARDS\XMAS" elsewhere.
  const platform::ShortText current = platform::CurrentDirectory();
  BgiDir = current;
  PictureName = "SAPIN640.BMP";
  if (current.size() >= 4) {
    PictureDir = current + "\\";
  } else {
    PictureDir = current;
  }
}

void ShowSequence() {
  PlayCard(Card{});
}

void PlayCard(const Card& card) {
  ResetShowState();
  platform::SelectCodePage(card.code_page);
  InitPaths();

  SvgaMode = 0;
  StartGraphics();
  platform::WaitMilliseconds(600);
  greeting::ParticleGreeting(1, card.opening);
  GraphicsExitHook();

  SvgaMode = 2;
  StartGraphics();
  picture::ShowPicture();
  winter::Snowfall();
  winter::TreeLightsShow();  // ends the program itself when it finds a key
  GraphicsExitHook();

  SvgaMode = 0;
  StartGraphics();
  greeting::ParticleGreeting(2, card.closing);
  GraphicsExitHook();
  platform::CloseGraph();  // graphics is already left: this only sets the result code
  platform::EndProgram(0);
}

}  // namespace show
