// Everything the game learns from outside passes through an AnswerStream when
// one is attached to the host: a recorder writes the machine's answers down, a
// player gives recorded answers back, a network game shares them. Given the
// same answers in the same order, the game plays the same game.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace host {

// Calls that answer nothing but during which the outside may break in.
enum class PassKind : uint8_t { WaitRetrace, Wait, FlushKeys, IdlePoint };

class AnswerStream {
public:
    virtual ~AnswerStream() = default;

    virtual TimeOfDay Now(Host& h) = 0;
    virtual bool KeyWaiting(Host& h) = 0;
    virtual BiosKey ReadKey(Host& h) = 0;
    // Leaves the answer in h.mouse.
    virtual void PollMouse(Host& h) = 0;
    virtual int ReadConfig(Host& h, uint8_t* bytes, int max) = 0;
    virtual bool SaveConfig(Host& h, const uint8_t* bytes, int size) = 0;
    virtual void Pass(Host& h, PassKind kind, uint16_t ms) = 0;

    virtual void Mark(Host& /*h*/, GameMark /*mark*/) {}
    // The machine reports Ctrl-Break; the handler runs after this returns.
    virtual void OnBreak(Host& /*h*/) {}
    // The game ends the process with code; the host's BeforeExit follows.
    virtual void OnExit(Host& /*h*/, int /*code*/) {}
};

}  // namespace host
