// What the window says when its X server goes away under it.
#pragma once

namespace hosts {

// Once SDL's X11 driver is open: a lost connection to the X server (killed, or the
// session ended) ends the program with one line of its own and exit status 1, in
// place of the X library's raw report.
void CatchDisplayLoss();

}  // namespace hosts
