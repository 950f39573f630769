#include "cli/LocalSources.h"

#include "tavri_audio/fetch/ParseSources.h"
#include "tavri_audio/wav/WavWriting.h"

#include <unistd.h>

#include <stdexcept>

namespace TR::Cli
{
namespace
{
    juce::File localFile (const juce::String& url, const juce::File& baseFolder)
    {
        if (url.startsWithIgnoreCase ("file://"))
            return juce::URL (url).getLocalFile();
        return baseFolder.getChildFile (url);
    }

    /** A reader for the file when it is a WAV file with audio in it; null with the reason otherwise. */
    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file, juce::String& problem)
    {
        if (! file.existsAsFile())
        {
            problem = "no such file " + file.getFullPathName();
            return {};
        }

        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
        {
            problem = "cannot open " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
            return {};
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
        if (reader == nullptr || reader->lengthInSamples < 1)
        {
            problem = file.getFullPathName() + " is not a WAV file with audio in it";
            return {};
        }
        return reader;
    }

    /** Puts the audio at the target path as a fetched source would be: a
        24-bit PCM file is linked (instant, no copy; a copy across file
        systems), anything else is decoded and stored as 24-bit, as a fetch
        stores it, so float samples beyond full scale are clipped the same way. */
    bool placeAt (const juce::File& file, juce::AudioFormatReader& reader, const juce::File& target)
    {
        if (reader.bitsPerSample == 24 && ! reader.usesFloatingPointData)
        {
            if (::link (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
                return true;
            return file.copyFileTo (target);
        }

        return TR::Audio::writeWavFile (TR::Audio::createFileFrom (reader), target).ok;
    }
} // namespace

bool isLocalURL (const juce::String& url)
{
    return url.startsWithIgnoreCase ("file://") || ! url.contains ("://");
}

SourceList splitSources (const json& list, const juce::File& baseFolder)
{
    if (! (list.is_object() || list.is_array() || list.is_null()))
        throw std::invalid_argument (std::string ("the source list must be a JSON object or array, not ") + list.type_name());

    SourceList result;

    for (const auto& [key, entry] : list.items())
    {
        const auto url = TR::Audio::getSourceURL (entry);
        if (url.isEmpty())
            continue;

        ++result.listed;
        const auto id = juce::String::fromUTF8 (key.c_str());

        if (! isLocalURL (url))
        {
            result.remote[key] = entry;
            continue;
        }

        const auto file = localFile (url, baseFolder);
        juce::String problem;
        const auto reader = openWav (file, problem);
        if (reader == nullptr)
        {
            result.problems.add ("source " + id + ": " + problem);
            continue;
        }

        auto source = std::make_shared<TR::Audio::Source> (url);
        if (! placeAt (file, *reader, source->file.getFile()))
        {
            result.problems.add ("source " + id + ": cannot link or copy " + file.getFullPathName() + " to "
                                 + source->file.getFile().getFullPathName());
            continue;
        }

        result.local.items[id] = std::move (source);
    }

    return result;
}
} // namespace TR::Cli
