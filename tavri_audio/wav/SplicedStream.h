#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Reads a header held in memory followed by one byte range of another
    stream, as if they were one file. Lets a decoder see a header we wrote
    instead of the one that came over the network. */
class SplicedStream : public juce::InputStream
{
public:
    SplicedStream (juce::MemoryBlock header, std::unique_ptr<juce::InputStream> body,
                   std::int64_t bodyStart, std::int64_t bodyLength);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> body;
    std::int64_t bodyStart = 0;
    std::int64_t bodyLength = 0;
    std::int64_t position = 0;

    JUCE_DECLARE_NON_COPYABLE (SplicedStream)
};
} // namespace TR::Audio
