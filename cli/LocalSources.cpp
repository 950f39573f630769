#include "cli/LocalSources.h"

#include "tavri_audio/sources/ParseSources.h"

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

    /** Empty when the file is a WAV file JUCE can read, else why not. Reads the header only. */
    juce::String checkWav (const juce::File& file)
    {
        if (! file.existsAsFile())
            return "no such file " + file.getFullPathName();

        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
            return "cannot open " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
        if (reader == nullptr || reader->lengthInSamples < 1)
            return file.getFullPathName() + " is not a WAV file with audio in it";
        return {};
    }

    /** Puts the file's bytes at the target path: a hard link when the two
        share a file system (instant, no copy), a copy otherwise. */
    bool placeAt (const juce::File& file, const juce::File& target)
    {
        if (::link (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        return file.copyFileTo (target);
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
        if (const auto problem = checkWav (file); problem.isNotEmpty())
        {
            result.problems.add ("source " + id + ": " + problem);
            continue;
        }

        auto source = std::make_shared<TR::Audio::Source> (url);
        if (! placeAt (file, source->file.getFile()))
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
