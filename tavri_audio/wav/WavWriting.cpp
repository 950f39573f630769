#include "tavri_audio/wav/WavWriting.h"

#include "tavri_audio/wav/PackedWavFile.h"

#include <iostream>

namespace TR::Audio
{
namespace
{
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

    /** Mono or stereo: packed straight from the float channels in large blocks. */
    void writePacked (const AudioFile& audio, const juce::File& file)
    {
        const auto& buffer = audio.buffer;
        const auto numFrames = buffer.getNumSamples();

        PackedWavFile out (file, buffer.getNumChannels(), audio.sampleRate, numFrames);
        if (! out.openedOk())
        {
            std::cout << "Could not open " << file.getFullPathName() << " for writing" << std::endl;
            return;
        }

        const float* channels[2] = {};
        for (int start = 0; start < numFrames; start += PackedWavFile::framesPerBlock)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                channels[c] = buffer.getReadPointer (c, start);

            if (! out.write (channels, std::min (PackedWavFile::framesPerBlock, numFrames - start)))
                break;
        }

        if (! out.finish())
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
