#pragma once

// MIDI that arrives with an audio block rather than through a MIDI device: the JACK
// client's midi_in port. The JACK device publishes each block's events on the audio
// thread, for the length of the callback that plays that block (a period, or a part of a
// longer one), and the built-in carrier reads them there, at their exact sample offsets.
// No allocation and no lock: a fixed array per device, and a pointer local to the thread.

namespace korvane
{
struct BlockMidiEvent
{
    int offset = 0;                   // sample offset within the block
    unsigned char bytes[3] {};
    int size = 0;                     // 1 to 3: channel and system real-time messages only
};

struct BlockMidi
{
    const BlockMidiEvent* events = nullptr;   // in order of offset
    int count = 0;
};

// The events of the block being processed on this thread; none outside a JACK period.
BlockMidi currentBlockMidi() noexcept;

// Publishes a block's events on this thread while it lives.
class ScopedBlockMidi
{
public:
    explicit ScopedBlockMidi (BlockMidi midi) noexcept;
    ~ScopedBlockMidi();
    ScopedBlockMidi (const ScopedBlockMidi&) = delete;
    ScopedBlockMidi& operator= (const ScopedBlockMidi&) = delete;

private:
    BlockMidi previous;
};
} // namespace korvane
