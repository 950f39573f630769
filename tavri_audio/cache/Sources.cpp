#include "tavri_audio/cache/Sources.h"

#include "tavri_audio/wav/DefaultFormatManager.h"
#include "tavri_audio/wav/DirectPcm24.h"

#include <iostream>

namespace TR::Audio
{
std::shared_ptr<Source> Sources::get (const juce::String& id, const juce::String& url) const
{
    const auto found = items.find (id);
    if (found == items.end() || found->second == nullptr || found->second->url != url)
        return nullptr;

    return found->second;
}

namespace
{
    /** The first known format that reads the file, with its reader (null when none does). */
    struct OpenedReader
    {
        juce::AudioFormat* format = nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader;

        bool isWav() const { return dynamic_cast<juce::WavAudioFormat*> (format) != nullptr; }
    };

    OpenedReader openReader (const juce::File& file)
    {
        auto* manager = DefaultFormatManager::getInstance();

        for (int i = 0; i < manager->getNumKnownFormats(); ++i)
        {
            auto* format = manager->getKnownFormat (i);
            if (! format->canHandleFile (file))
                continue;

            auto stream = std::make_unique<juce::FileInputStream> (file);
            if (! stream->openedOk())
                continue;

            // The reader owns the stream when it accepts it and deletes it otherwise.
            std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
            if (reader != nullptr)
                return { format, std::move (reader) };
        }

        return {};
    }
} // namespace

std::shared_ptr<const Pcm24File> Sources::openDirect (const juce::String& id) const
{
    const auto found = items.find (id);
    if (found == items.end() || found->second == nullptr)
        return nullptr;

    // The reader getSource would use, so both take the file the same way.
    const auto file = found->second->file.getFile();
    const auto opened = openReader (file);
    return opened.reader != nullptr && opened.isWav() ? Pcm24File::open (file, *opened.reader) : nullptr;
}

OwningPointer<AudioFile> Sources::getSource (const juce::String& id) const
{
    return getSource (id, Recycler {});
}

OwningPointer<AudioFile> Sources::getSource (const juce::String& id, const Recycler& recycle) const
{
    const auto found = items.find (id);
    if (found == items.end() || found->second == nullptr)
        return {};

    const auto file = found->second->file.getFile();
    if (const auto opened = openReader (file); opened.reader != nullptr)
    {
        auto& reader = *opened.reader;
        try
        {
            // The WAV reader writes every sample it is asked for (zeros past a
            // short body), so used memory cannot leak into the result.
            const bool wav = opened.isWav();
            auto audio = recycle && wav ? recycle ((int) reader.numChannels, reader.lengthInSamples)
                                        : OwningPointer<AudioFile> (new AudioFile());
            if (! (wav && readPcm24Directly (file, reader, *audio)))
                readInto (*audio, reader);
            return audio;
        }
        catch (const std::length_error& e)
        {
            std::cout << "Source " << id << ": " << e.what() << std::endl;
        }
    }

    std::cout << "Source " << id << ": its file " << file.getFullPathName() << " could not be decoded" << std::endl;
    return OwningPointer<AudioFile> (new AudioFile());
}
} // namespace TR::Audio
