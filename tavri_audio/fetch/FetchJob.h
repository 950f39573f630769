#pragma once

#include "tavri_audio/fetch/FetchOptions.h"
#include "tavri_audio/fetch/FetchState.h"

namespace TR::Audio
{
/** Fetches one source: downloads it, checks and decodes the body as WAV,
    stores it as a 24-bit WAV file of this account's alone in the process's
    TempFolder and hands it to the state; or tells the state why not (the
    status, a stall, the size, the format, the disk), leaving no file. */
class FetchJob : public juce::ThreadPoolJob
{
public:
    FetchJob (std::shared_ptr<FetchState> state, juce::String id, juce::String url, FetchOptions options);

    JobStatus runJob() override;

private:
    void fetch();

    std::shared_ptr<FetchState> state;
    juce::String id, url;
    FetchOptions options;
};
} // namespace TR::Audio
