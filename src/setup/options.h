// The Options dialog and the configuration file it writes.
#pragma once

// Shows and edits the ten settings that the main menu does not set; returns
// on "Okay". Changes take effect at once, saved or not.
void OptionsDialog();

// Writes the 17 bytes of GameOptions to "GORVANTA.CFG" in the current
// directory. The old file is replaced only once the new one is complete, so
// a failure leaves it whole. True when the file was written.
bool SaveOptions();
