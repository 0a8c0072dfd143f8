#include "host/press_latch.h"

namespace host {

void PressLatch::Set(uint8_t buttons) {
    const uint8_t last = count_ > 0 ? queue_[(head_ + count_ - 1) % kDepth] : shown_;
    if (buttons == last) return;
    if (count_ == kDepth) {
        // Full: the last state queued becomes the one heard of now (or
        // goes, when that is the state before it).
        const uint8_t before = queue_[(head_ + count_ - 2) % kDepth];
        if (before == buttons)
            --count_;
        else
            queue_[(head_ + count_ - 1) % kDepth] = buttons;
        return;
    }
    queue_[(head_ + count_) % kDepth] = buttons;
    ++count_;
}

uint8_t PressLatch::Look(uint64_t tick) {
    if (count_ > 0 && (!seen_ || tick >= since_ + kHoldTicks)) {
        shown_ = queue_[head_];
        head_ = (head_ + 1) % kDepth;
        --count_;
        since_ = tick;
        seen_ = true;
    }
    return shown_;
}

}  // namespace host
