#pragma once

// Draws a new landscape across the battlefield, between the two borders.
void GenerateTerrain();
