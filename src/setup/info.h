// The Info dialog: the game's name, release and credits.
#pragma once

// Returns on "Okay"; changes nothing.
void InfoDialog();
