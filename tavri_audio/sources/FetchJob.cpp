#include "tavri_audio/sources/FetchJob.h"

#include "tavri_audio/sources/Download.h"
#include "tavri_audio/sources/UntrustedWav.h"
#include "tavri_audio/sources/WavWriting.h"

#include <iostream>

namespace TR::Audio
{
FetchJob::FetchJob (std::shared_ptr<FetchState> s, juce::String sourceId, juce::String sourceURL, FetchOptions o)
    : juce::ThreadPoolJob ("Fetch " + sourceId), state (std::move (s)), id (std::move (sourceId)),
      url (std::move (sourceURL)), options (o)
{
}

juce::ThreadPoolJob::JobStatus FetchJob::runJob()
{
    try
    {
        fetch();
    }
    catch (const std::exception& e)
    {
        std::cout << "Source " << id << " from " << url << " not used: " << e.what() << std::endl;
    }

    return jobHasFinished;
}

void FetchJob::fetch()
{
    if (url.isEmpty())
        return;

    AudioFile audio;
    juce::String problem;
    {
        juce::TemporaryFile body;
        // Past the download nothing blocks, but a call that has already
        // returned gets no more work done on its behalf.
        if (download (juce::URL (url), body.getFile(), options, *state, [this] { return shouldExit(); }, problem)
            && ! state->isClosed())
            audio = decodeUntrustedWav (std::make_unique<juce::FileInputStream> (body.getFile()), problem);
    }

    if (audio.buffer.getNumSamples() < 1)
    {
        if (! state->isClosed())
            std::cout << "Source " << id << " from " << url << " not used: "
                      << (problem.isEmpty() ? juce::String ("it holds no samples") : problem) << std::endl;
        return;
    }

    if (state->isClosed())
        return;

    auto source = std::make_shared<Source> (url);
    writeWavFile (audio, source->file.getFile());
    audio = {};

    if (! source->file.getFile().existsAsFile())
    {
        std::cout << "Source " << id << " from " << url << " not used: its temporary file could not be written" << std::endl;
        return;
    }

    state->store (id, std::move (source));
}
} // namespace TR::Audio
