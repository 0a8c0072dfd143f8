// The X server going away under the game.
#pragma once

namespace host {

// From now on a lost connection to the X display ends the program at once:
// one line on standard error naming the display, exit code 1. Xlib's own
// handler would call exit(), and whatever runs then must not talk to the dead
// connection again.
void EndWhenTheDisplayIsLost();

}  // namespace host
