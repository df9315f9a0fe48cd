#pragma once
// An effect on one stream: runs in the audio callback on the stream's audio
// after decoding and before volume and pan.
//
// Threading: parameters are set and read on the UI thread and handed to the
// audio thread through atomics and a version count; process() runs only on
// the audio thread, never locks and never allocates.

#include "audio/types.h"

#include <cstddef>

namespace vl::audio {

class Effect {
public:
    Effect(FxType type, int priority) noexcept : m_type(type), m_priority(priority) {}
    virtual ~Effect() = default;

    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    FxType type() const noexcept { return m_type; }
    // Higher priority runs first; equal priorities run in the order added.
    int priority() const noexcept { return m_priority; }

    // Audio thread: processes `frames` interleaved frames of `channels` (1 or
    // 2) in place, at the output rate.
    virtual void process(float* buf, size_t frames, int channels) noexcept = 0;

private:
    FxType m_type;
    int m_priority;
};

} // namespace vl::audio
