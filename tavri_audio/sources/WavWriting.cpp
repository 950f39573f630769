#include "tavri_audio/sources/WavWriting.h"

#include <cstdio>
#include <iostream>
#include <limits>

namespace TR::Audio
{
namespace
{
    constexpr int bytesPerSample = 3;

    /** Exactly the writer library's float -> 24-bit conversion (clip to a
        32-bit integer in double precision, round half to even, drop the low
        byte), done in one pass instead of two. */
    inline void packSample (float value, std::uint8_t* dest)
    {
        const double sample = value;
        int asInt;
        if (sample <= -1.0)
            asInt = std::numeric_limits<int>::min();
        else if (sample >= 1.0)
            asInt = std::numeric_limits<int>::max();
        else
            asInt = juce::roundToInt (std::numeric_limits<int>::max() * sample);

        const auto packed = asInt >> 8;
        dest[0] = (std::uint8_t) packed;
        dest[1] = (std::uint8_t) (packed >> 8);
        dest[2] = (std::uint8_t) (packed >> 16);
    }

    void putInt (juce::MemoryOutputStream& out, int value) { out.writeInt (value); }
    void putName (juce::MemoryOutputStream& out, const char* name) { out.write (name, 4); }

    /** The header the library's WAV writer leaves on a finished mono or
        stereo 24-bit file: RIFF, a JUNK chunk that pads the header to the size
        of its RF64 form, a plain PCM fmt chunk, and the data chunk's header. */
    juce::MemoryBlock makeHeader (int numChannels, double sampleRate, std::int64_t numFrames)
    {
        const auto bytesPerFrame = (std::int64_t) numChannels * bytesPerSample;
        const auto dataSize = bytesPerFrame * numFrames;
        auto riffSize = 4 + 8 + 40 + 8 + dataSize + (dataSize & 1) + (8 + 28);
        riffSize += riffSize & 1;

        juce::MemoryOutputStream out;
        putName (out, "RIFF");
        putInt (out, (int) riffSize);
        putName (out, "WAVE");
        putName (out, "JUNK");
        putInt (out, 28 + 24);
        out.writeRepeatedByte (0, 28 + 24);
        putName (out, "fmt ");
        putInt (out, 16);
        out.writeShort (1);
        out.writeShort ((short) numChannels);
        putInt (out, (int) sampleRate);
        putInt (out, (int) ((double) bytesPerFrame * sampleRate));
        out.writeShort ((short) bytesPerFrame);
        out.writeShort ((short) (bytesPerSample * 8));
        putName (out, "data");
        putInt (out, (int) dataSize);
        return out.getMemoryBlock();
    }

    /** Writes through the library's WAV writer: the path for more channels
        than the packed writer handles. */
    void writeWithLibrary (const AudioFile& audio, const juce::File& file)
    {
        const auto& buffer = audio.buffer;
        auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
        if (! stream->openedOk())
        {
            std::cout << "Could not open " << file.getFullPathName() << " for writing" << std::endl;
            return;
        }

        juce::WavAudioFormat wav;
        const auto layout = juce::AudioChannelSet::canonicalChannelSet (buffer.getNumChannels());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), audio.sampleRate, layout, 24, {}, 0));
        if (writer == nullptr)
        {
            std::cout << "No WAV writer for " << buffer.getNumChannels() << " channels at " << audio.sampleRate
                      << " Hz: " << file.getFullPathName() << " not written" << std::endl;
            return;
        }

        // The writer owns the stream from here on.
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            std::cout << "Writing " << file.getFullPathName() << " failed part-way" << std::endl;
    }

    /** Mono or stereo: packs straight from the float channels into one large
        buffer and writes it in big blocks. No fsync: an export or a temporary
        source is a file like any other, and the disk may keep it in cache. */
    void writePacked (const AudioFile& audio, const juce::File& file)
    {
        const auto& buffer = audio.buffer;
        const auto numChannels = buffer.getNumChannels();
        const auto numFrames = buffer.getNumSamples();

        std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::fopen (file.getFullPathName().toRawUTF8(), "wb"), &std::fclose);
        if (out == nullptr)
        {
            std::cout << "Could not open " << file.getFullPathName() << " for writing" << std::endl;
            return;
        }
        std::setvbuf (out.get(), nullptr, _IONBF, 0);

        const auto header = makeHeader (numChannels, audio.sampleRate, numFrames);
        bool ok = std::fwrite (header.getData(), 1, header.getSize(), out.get()) == header.getSize();

        constexpr int framesPerBlock = 1 << 17;
        const auto frameBytes = (size_t) numChannels * bytesPerSample;
        juce::HeapBlock<std::uint8_t> block ((size_t) std::min (framesPerBlock, numFrames) * frameBytes + 1);
        const auto* const* channels = buffer.getArrayOfReadPointers();

        for (int start = 0; ok && start < numFrames; start += framesPerBlock)
        {
            const auto count = std::min (framesPerBlock, numFrames - start);
            auto* dest = block.get();

            if (numChannels == 2)
            {
                const auto* left = channels[0] + start;
                const auto* right = channels[1] + start;
                for (int i = 0; i < count; ++i, dest += 6)
                {
                    packSample (left[i], dest);
                    packSample (right[i], dest + 3);
                }
            }
            else
            {
                const auto* mono = channels[0] + start;
                for (int i = 0; i < count; ++i, dest += 3)
                    packSample (mono[i], dest);
            }

            // An odd-sized data chunk is padded to an even length.
            if (start + count == numFrames && ((std::int64_t) numFrames * (std::int64_t) frameBytes) % 2 != 0)
                *dest++ = 0;

            const auto bytes = (size_t) (dest - block.get());
            ok = std::fwrite (block.get(), 1, bytes, out.get()) == bytes;
        }

        if (std::fclose (out.release()) != 0)
            ok = false;

        if (! ok)
            std::cout << "Writing " << file.getFullPathName() << " failed part-way" << std::endl;
    }
} // namespace

void writeWavFile (const AudioFile& audio, const juce::File& file)
{
    const auto& buffer = audio.buffer;
    // No channels would make a header with a zero block alignment: no file either.
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    if (file.exists())
        file.deleteRecursively (true);

    file.create();

    if (buffer.getNumChannels() <= 2)
        writePacked (audio, file);
    else
        writeWithLibrary (audio, file);
}
} // namespace TR::Audio
