/*
 * Writes and reads little-endian RIFF/WAVE bytes with its own helpers. makeWav emits a 44-byte
 * header and then interleaved frames, and writeWav saves them. parseWav walks the chunks to find
 * fmt and data, then decodes each interleaved sample into a raw integer and a scaled double.
 * readWav loads a file and passes it to parseWav.
 */
#include "testing/Wav.h"

#include <cmath>
#include <cstring>

namespace TR::Testing
{
namespace
{
    // Appends the low `bytes` bytes of value, least significant first: 0x1234 with 2 bytes gives
    // 0x34 then 0x12.
    void put (std::vector<unsigned char>& out, std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((unsigned char) ((value >> (8 * i)) & 0xff));
    }

    // Copies exactly four characters, the length of a chunk ID, without a terminator.
    void putText (std::vector<unsigned char>& out, const char* text) { out.insert (out.end(), text, text + 4); }

    // Reverses put: rebuilds an unsigned value from `bytes` little-endian bytes.
    std::uint64_t get (const unsigned char* p, int bytes)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= (std::uint64_t) p[i] << (8 * i);
        return v;
    }
} // namespace

juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, int sampleRate, WavEncoding encoding)
{
    const int bits = encoding == WavEncoding::int16 ? 16 : encoding == WavEncoding::int24 ? 24 : 32;
    const int bytes = bits / 8;
    const int numChannels = (int) channels.size();
    // The frame count comes from the first channel, and every channel is read at each index below
    // it, so each channel must be at least that long.
    const int frames = channels.empty() ? 0 : (int) channels[0].size();
    const auto dataBytes = (std::uint64_t) frames * (std::uint64_t) (numChannels * bytes);

    std::vector<unsigned char> out;
    putText (out, "RIFF");
    // The RIFF size covers everything after its own 8-byte header: 4 for "WAVE", 24 for the fmt
    // chunk and 8 for the data header, which makes 36, plus the samples.
    put (out, 36 + dataBytes, 4);
    putText (out, "WAVE");
    putText (out, "fmt ");
    put (out, 16, 4);
    put (out, encoding == WavEncoding::float32 ? 3 : 1, 2);
    put (out, (std::uint64_t) numChannels, 2);
    put (out, (std::uint64_t) sampleRate, 4);
    // Byte rate; for example, 48000 Hz stereo int24 gives 48000 * 2 * 3 = 288000.
    put (out, (std::uint64_t) (sampleRate * numChannels * bytes), 4);
    put (out, (std::uint64_t) (numChannels * bytes), 2);
    put (out, (std::uint64_t) bits, 2);
    putText (out, "data");
    put (out, dataBytes, 4);

    for (int i = 0; i < frames; ++i)
    {
        for (const auto& channel : channels)
        {
            const float x = channel[(size_t) i];
            if (encoding == WavEncoding::float32)
            {
                std::uint32_t v;
                std::memcpy (&v, &x, 4);
                put (out, v, 4);
                continue;
            }

            const double scale = std::ldexp (1.0, bits - 1);
            // With 16 bits the scale is 32768: x = 0.5 gives 16384, x = -1.0 gives -32768, and x =
            // 1.0 is clamped to 32767.
            const auto v = (std::int64_t) std::llround (std::clamp ((double) x * scale, -scale, scale - 1.0));
            // put keeps only the low bytes, so a negative value is written in two's complement: -1
            // as 24 bits is ff ff ff.
            put (out, (std::uint64_t) v, bytes);
        }
    }

    return juce::MemoryBlock (out.data(), out.size());
}

void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, int sampleRate,
               WavEncoding encoding)
{
    const auto bytes = makeWav (channels, sampleRate, encoding);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

ParsedWav parseWav (const juce::MemoryBlock& block)
{
    ParsedWav wav;
    const auto* p = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();

    if (size < 12 || std::memcmp (p, "RIFF", 4) != 0 || std::memcmp (p + 8, "WAVE", 4) != 0)
    {
        wav.problem = "not RIFF/WAVE";
        return wav;
    }

    const unsigned char* data = nullptr;
    std::uint64_t dataSize = 0;
    bool haveFormat = false;

    for (size_t pos = 12; pos + 8 <= size;)
    {
        const auto chunkSize = get (p + pos + 4, 4);
        const auto* body = p + pos + 8;
        // A chunk that claims more bytes than remain is cut to what is left, so a truncated data
        // chunk still yields its whole frames.
        const auto available = std::min<std::uint64_t> (chunkSize, size - pos - 8);

        if (std::memcmp (p + pos, "fmt ", 4) == 0 && available >= 16)
        {
            haveFormat = true;
            wav.formatTag = (int) get (body, 2);
            wav.numChannels = (int) get (body + 2, 2);
            wav.sampleRate = (int) get (body + 4, 4);
            wav.bitsPerSample = (int) get (body + 14, 2);
            // For the extensible tag, the real format is the first two bytes of the sub-format, at
            // offset 24 of the fmt body.
            if (wav.formatTag == 0xfffe && available >= 26)
                wav.formatTag = (int) get (body + 24, 2);
        }
        else if (std::memcmp (p + pos, "data", 4) == 0)
        {
            data = body;
            // If there are several data chunks, the last one wins.
            dataSize = available;
        }

        // Chunks are padded to even length, so a 5-byte chunk moves pos by 8 + 5 + 1 = 14. An
        // oversized claimed size moves pos past the end, which ends the loop.
        pos += 8 + (size_t) chunkSize + (chunkSize & 1);
    }

    if (! haveFormat || data == nullptr || wav.numChannels < 1 || wav.bitsPerSample % 8 != 0 || wav.bitsPerSample == 0)
    {
        wav.problem = "no usable fmt/data chunks";
        return wav;
    }

    const int bytes = wav.bitsPerSample / 8;
    // Bytes short of a whole frame are dropped: 14 bytes of stereo 16-bit give 3 frames.
    const auto frames = dataSize / (std::uint64_t) (bytes * wav.numChannels);
    wav.raw.assign ((size_t) wav.numChannels, {});
    wav.samples.assign ((size_t) wav.numChannels, {});

    for (std::uint64_t i = 0; i < frames; ++i)
    {
        for (int k = 0; k < wav.numChannels; ++k)
        {
            const auto* s = data + (i * (std::uint64_t) wav.numChannels + (std::uint64_t) k) * (std::uint64_t) bytes;
            const auto bitsValue = get (s, bytes);

            // Tag 3 is decoded as float only at 32 bits; any other width goes through the integer
            // path.
            if (wav.formatTag == 3 && bytes == 4)
            {
                float f;
                const auto v32 = (std::uint32_t) bitsValue;
                std::memcpy (&f, &v32, 4);
                wav.samples[(size_t) k].push_back (f);
                continue;
            }

            std::int64_t v;
            if (bytes == 1)
                v = (std::int64_t) bitsValue - 128; // 8-bit WAV is unsigned
            else
            {
                const auto shift = 64 - wav.bitsPerSample;
                // Sign-extends: shifting left puts the sample's top bit at bit 63, and the
                // arithmetic shift back copies it down, so the 24-bit value 0xfffffe becomes -2.
                v = (std::int64_t) (bitsValue << shift) >> shift;
            }

            wav.raw[(size_t) k].push_back (v);
            // The same scale makeWav used: a 16-bit -32768 becomes -1.0.
            wav.samples[(size_t) k].push_back ((double) v / std::ldexp (1.0, wav.bitsPerSample - 1));
        }
    }

    wav.ok = true;
    return wav;
}

ParsedWav readWav (const juce::File& file)
{
    juce::MemoryBlock block;
    // On a load failure ok stays false and only problem is set.
    if (! file.loadFileAsData (block))
    {
        ParsedWav wav;
        wav.problem = "cannot read " + file.getFullPathName();
        return wav;
    }
    return parseWav (block);
}
} // namespace TR::Testing
