// The X library's handler for a lost connection, which is process-wide and must not
// return (the library ends the process if it does).
#include "display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace hosts {
namespace {

int DisplayClosed(Display*) {
  static constexpr char kWords[] = "yulecard: the display closed (the X server went away)\n";
  // Nothing else can be drawn or said: no display, and the show's state is of no use now.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kWords, sizeof kWords - 1);
  _exit(1);
}

}  // namespace

void CatchDisplayLoss() {
  XSetIOErrorHandler(DisplayClosed);
}

}  // namespace hosts
