/*
 * Looks up stored sources by id and turns their files into audio. get returns the stored Source
 * only while its url still matches. getSource tries the known formats of the shared format manager
 * in order, stopping at the first one that claims the file and gives a reader. It decodes WAV
 * through the direct 24-bit path when that path takes the file, and everything else through
 * readInto. openDirect walks the same list to reach the same reader, and opens a Pcm24File only
 * for WAV. A missing id gives an empty pointer from getSource, while a file that cannot be decoded
 * gives an empty AudioFile.
 */
#include "tavri_audio/sources/Sources.h"

#include "tavri_audio/sources/DefaultFormatManager.h"
#include "tavri_audio/sources/DirectPcm24.h"

#include <iostream>

namespace TR::Audio
{
std::shared_ptr<Source> Sources::get (const juce::String& id, const juce::String& url) const
{
    const auto found = items.find (id);
    // An entry stored under the id but with another url counts as absent.
    if (found == items.end() || found->second == nullptr || found->second->url != url)
        return nullptr;

    return found->second;
}

std::shared_ptr<const Pcm24File> Sources::openDirect (const juce::String& id) const
{
    const auto found = items.find (id);
    if (found == items.end() || found->second == nullptr)
        return nullptr;

    // The format getSource would pick, so both take the file the same way.
    const auto file = found->second->file.getFile();
    auto* manager = DefaultFormatManager::getInstance();

    for (int i = 0; i < manager->getNumKnownFormats(); ++i)
    {
        auto* format = manager->getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
        if (reader == nullptr)
            continue;

        // The first format to give a reader decides: when it is not WAV, the search ends with null
        // instead of trying later formats.
        if (dynamic_cast<juce::WavAudioFormat*> (format) == nullptr)
            return nullptr;

        return Pcm24File::open (file, *reader);
    }

    return nullptr;
}

OwningPointer<AudioFile> Sources::getSource (const juce::String& id) const
{
    // With an empty Recycler, every decode gets a newly allocated AudioFile.
    return getSource (id, Recycler {});
}

OwningPointer<AudioFile> Sources::getSource (const juce::String& id, const Recycler& recycle) const
{
    const auto found = items.find (id);
    if (found == items.end() || found->second == nullptr)
        return {};

    const auto file = found->second->file.getFile();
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
        if (reader == nullptr)
            continue;

        try
        {
            // The WAV reader writes every sample it is asked for (zeros past a
            // short body), so used memory cannot leak into the result.
            const bool wav = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr;
            // A recycler gets the channel count and length, such as 2 and 480000, so it can hand
            // back an AudioFile to reuse; without one, or for a format other than WAV, a fresh
            // AudioFile is made.
            auto audio = recycle && wav ? recycle ((int) reader->numChannels, reader->lengthInSamples)
                                        : OwningPointer<AudioFile> (new AudioFile());
            // The direct reader returns false with nothing read for a file it does not take, and
            // readInto then decodes the file the usual way.
            if (! (wav && readPcm24Directly (file, *reader, *audio)))
                readInto (*audio, *reader);
            return audio;
        }
        catch (const std::length_error& e)
        {
            std::cout << "Source " << id << ": " << e.what() << std::endl;
            // A length_error ends the search: later formats are not tried, and the empty result
            // below is returned.
            break;
        }
    }

    std::cout << "Source " << id << ": its file " << file.getFullPathName() << " could not be decoded" << std::endl;
    // A failed decode still gives an owned but empty AudioFile, which the track mix skips because
    // it has zero samples.
    return OwningPointer<AudioFile> (new AudioFile());
}
} // namespace TR::Audio
