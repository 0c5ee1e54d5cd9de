// Entering graphics through the Svga256 user driver, asking for the driver's
// directory while its file cannot be found, and the exit hook that leaves it.
#include "show/graphics_startup.h"

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "show/show_paths.h"

namespace show {

std::int16_t SvgaMode = 0;
std::int16_t GraphDriver = 0;
std::int16_t GraphMode = 0;
std::int16_t GraphErrorCode = 0;
platform::ExitProcedure SavedExitHook = nullptr;

namespace {

void AskForDriverDir() {
  platform::ConsoleWriteLine("write the path of the  BGI driver or holding <Ctrl-Break>to exit: ");
  platform::ConsoleWriteLine("Example C:\\driver\\SVGA256.BGI ");
  BgiDir = platform::ConsoleReadLine();
  PictureDir = BgiDir + "\\";
}

void ReportGraphicsError() {
  platform::ConsoleWrite("Graphics error: ");
  platform::ConsoleWriteLine(platform::GraphErrorMsg(GraphErrorCode));
  if (GraphErrorCode != platform::graph_result::kFileNotFound) platform::EndProgram(1);
  AskForDriverDir();
}

}  // namespace

std::int16_t DetectVga256() {
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  platform::DetectGraph(driver, mode);
  if (driver == platform::kVga) return SvgaMode;
  return platform::graph_result::kError;  // declines the hardware
}

void StartGraphics() {
  platform::UseBiosConsoleOutput();
  // Saving the hook itself would make it put itself back for ever, so a second
  // start without a leave in between keeps the procedure saved the first time.
  if (platform::ExitSlot() != GraphicsExitHook) {
    SavedExitHook = platform::ExitSlot();
    platform::ExitSlot() = GraphicsExitHook;
  }
  do {
    platform::InstallUserDriver("Svga256", DetectVga256);
    GraphDriver = platform::kDetect;
    platform::InitGraph(GraphDriver, GraphMode, BgiDir);
    GraphErrorCode = platform::GraphResult();
    if (GraphErrorCode != platform::graph_result::kOk) ReportGraphicsError();
  } while (GraphErrorCode != platform::graph_result::kOk);
}

void ResetGraphicsState() {
  SvgaMode = 0;
  GraphDriver = 0;
  GraphMode = 0;
  GraphErrorCode = 0;
  SavedExitHook = nullptr;
}

void GraphicsExitHook() {
  platform::ExitSlot() = SavedExitHook;
  platform::CloseGraph();
}

}  // namespace show
