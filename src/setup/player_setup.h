// The player setup before a game: names and kinds of the taking-part slots.
#pragma once

// True when closed with "Cancel" (or Esc), false with "Okay" (or Enter).
// Renamings and kind changes stay in the PlayerTable either way.
bool GetPlayer();
