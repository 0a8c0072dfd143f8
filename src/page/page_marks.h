// What the page hears of the game's marks: it keeps the virtual times at
// which rounds and turns begin (the page's test compares them with the
// headless runner's). Every turn, a human's too, begins with TurnStart;
// the marks around a human's turn (for network play) are no further turns.
#pragma once

#include "host/host.h"

namespace host {

enum class PageMark : int { None = -1, Round = 0, Turn = 1 };

constexpr PageMark PageMarkOf(GameMark mark) {
    switch (mark) {
        case GameMark::RoundStart: return PageMark::Round;
        case GameMark::TurnStart: return PageMark::Turn;
        case GameMark::HumanTurnStart:
        case GameMark::HumanTurnEnd: return PageMark::None;
    }
    return PageMark::None;
}

}  // namespace host
