#include "tavri_audio/sources/WavWriting.h"

#include <iostream>

namespace TR::Audio
{
void writeWavFile (const AudioFile& audio, const juce::File& file)
{
    const auto& buffer = audio.buffer;
    // No channels would make a header with a zero block alignment: no file either.
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    if (file.exists())
        file.deleteRecursively (true);

    file.create();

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
} // namespace TR::Audio
