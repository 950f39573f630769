#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

/** WAV layouts the tests build themselves, byte by byte, that the shared
    makeWav does not write: 64-bit float samples and the RF64/BW64 containers. */
namespace TR::Audio::Test
{
/** A RIFF/WAVE file of 64-bit float samples, with a plain float format
    chunk or an extensible one whose sub-format is float. */
inline juce::MemoryBlock makeFloat64Wav (const std::vector<std::vector<double>>& channels, int sampleRate, bool extensible)
{
    const auto numChannels = (int) channels.size();
    const auto frames = channels.empty() ? 0 : (int) channels[0].size();
    const auto dataBytes = frames * numChannels * 8;

    juce::MemoryOutputStream fmt;
    fmt.writeShort ((short) (extensible ? 0xfffe : 3));
    fmt.writeShort ((short) numChannels);
    fmt.writeInt (sampleRate);
    fmt.writeInt (sampleRate * numChannels * 8);
    fmt.writeShort ((short) (numChannels * 8));
    fmt.writeShort (64);
    if (extensible)
    {
        static const unsigned char floatGuid[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        fmt.writeShort (22);
        fmt.writeShort (64);
        fmt.writeInt (0);
        fmt.write (floatGuid, 16);
    }

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 8 + fmt.getDataSize() + 8 + (size_t) dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int) fmt.getDataSize());
    out << fmt.getMemoryBlock();
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < frames; ++i)
        for (const auto& channel : channels)
            out.writeDouble (channel[(size_t) i]);
    return out.getMemoryBlock();
}

/** How toSixtyFourBit lays the file out. */
struct SixtyFourBitLayout
{
    const char* id = "RF64";    ///< or "BW64"
    bool streamed = false;      ///< the ds64 data size left at 0: the samples run to the end (no trailing chunk)
};

/** Offsets in toSixtyFourBit's output. */
namespace SixtyFourBitAt
{
    constexpr int ds64Size = 16, riffSize = 20, dataSize = 28, tableLength = 44, firstEntry = 48;
    constexpr int oddChunk = 12 + 8 + 28 + 2 * 12 + 4; ///< after ds64 with its two entries and four spare bytes
}

/** The chunks of a RIFF/WAVE file rewritten as a 64-bit one: a ds64 chunk
    first (with a table of two entries, the second for no chunk at all, and
    four bytes after the table), a chunk of odd size whose size is only in
    the table, the file's own chunks with the data chunk's size in ds64, and
    a chunk after the samples. */
inline juce::MemoryBlock toSixtyFourBit (const juce::MemoryBlock& riff, SixtyFourBitLayout layout = {})
{
    const auto* bytes = static_cast<const unsigned char*> (riff.getData());
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks;
    std::uint64_t dataBytes = 0;
    for (size_t pos = 12; pos + 8 <= riff.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        chunks.emplace_back (juce::String::fromUTF8 ((const char*) bytes + pos, 4), juce::MemoryBlock (bytes + pos + 8, size));
        if (chunks.back().first == "data")
            dataBytes = size;
        pos += 8 + size + (size & 1);
    }

    juce::MemoryOutputStream body;
    const auto chunk = [&] (const char* id, const juce::MemoryBlock& content, bool sizeElsewhere) {
        body.write (id, 4);
        body.writeInt (sizeElsewhere ? -1 : (int) content.getSize());
        body << content;
        if (content.getSize() & 1)
            body.writeByte (0);
    };
    chunk ("odd ", juce::MemoryBlock ("abc", 3), true);
    for (const auto& [id, content] : chunks)
        chunk (id.toRawUTF8(), content, id == "data");
    if (! layout.streamed)
        chunk ("LIST", juce::MemoryBlock ("INFOtrailing", 12), false);

    juce::MemoryOutputStream out;
    out.write (layout.id, 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28 + 2 * 12 + 4);
    out.writeInt64 (layout.streamed ? 0 : (juce::int64) (4 + 8 + 28 + 2 * 12 + 4 + body.getDataSize()));
    out.writeInt64 (layout.streamed ? 0 : (juce::int64) dataBytes);
    out.writeInt64 (0);
    out.writeInt (2);
    out.write ("odd ", 4);
    out.writeInt64 (3);
    out.write ("junk", 4);
    out.writeInt64 (123456789);
    out.writeInt (0);
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}
} // namespace TR::Audio::Test
