#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/export/RunExport.h"
#include "testing/Wav.h"

#include <memory>
#include <vector>

namespace TR::Audio::Test
{
/** A source whose file holds exactly these samples as a float WAV, so
    decoding gives them back bit for bit (other encodings round them). */
inline std::shared_ptr<Source> makeSource (const std::vector<std::vector<float>>& channels, int sampleRate = 48000,
                                           const juce::String& url = "http://127.0.0.1/unused",
                                           TR::Testing::WavEncoding encoding = TR::Testing::WavEncoding::float32)
{
    auto source = std::make_shared<Source> (url);
    TR::Testing::writeWav (source->file.getFile(), channels, sampleRate, encoding);
    return source;
}

/** A ramp: sample i is (i + 1) / 1000 times the scale. */
inline std::vector<float> ramp (int length, float scale = 1.0f)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = (float) (i + 1) / 1000.0f * scale;
    return v;
}
/** Runs a "prepareFile" export of the type (and track id, for "track") of the project. */
inline ExportOutcome exportOf (Renderer& renderer, const Project& project, const std::string& type, const std::string& id,
                               const juce::File& downloadFolder, const ExportProgress& progress = {},
                               const Threads::Cancellation& cancel = Threads::neverCancelled(),
                               const json& projectSources = nullptr)
{
    ExportRequest request;
    request.type = type;
    request.id = type == "track" ? id : std::string();
    request.project = project;
    request.projectSources = projectSources;
    return runExport (renderer, request, downloadFolder, progress, cancel);
}

/** Runs an "exportRegion" of the region id on the track. */
inline ExportOutcome regionExportOf (Renderer& renderer, const Project& project, const std::string& regionId,
                                     const std::string& trackId, const juce::File& downloadFolder,
                                     const Threads::Cancellation& cancel = Threads::neverCancelled())
{
    ExportRequest request;
    request.type = "region";
    request.id = regionId;
    request.trackId = trackId;
    request.project = project;
    return runExport (renderer, request, downloadFolder, {}, cancel);
}
} // namespace TR::Audio::Test
