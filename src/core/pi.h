// Pi, for the angles of the barrels, the flights and the computer's aim.
#pragma once

constexpr double kPi = 3.14159265358979323846;
