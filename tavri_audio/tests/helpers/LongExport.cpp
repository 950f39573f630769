// A long export in a process of its own, so its peak memory is its own:
//   tavri_long_export track FOLDER MINUTES   one track looping a 10 s source
//   tavri_long_export region FOLDER MINUTES  a region export cut from a stored
//                                            source that long (mostly a sparse file)
// Prints "status <ready|failed|cancelled>", "file <path>" for each file,
// "error <text>" when failed, then "peak <kB>", the process's high-water RSS.
#include "tavri_audio/export/RunExport.h"
#include "tavri_audio/wav/PackedWavFile.h"

#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

namespace
{
using namespace TR::Audio;

constexpr int rate = 48000;

/** Sample i of channel c of the sources: a ramp that repeats every 2^20 frames. */
float sampleAt (int c, std::int64_t i)
{
    return (float) ((i & 0xfffff) - 0x80000) / (float) 0x80000 * (c == 0 ? 0.9f : -0.6f);
}

/** A stored 24-bit stereo source of `frames` frames whose first `written` are the ramp and the rest zeros. */
std::shared_ptr<Source> makeSource (std::int64_t frames, std::int64_t written)
{
    auto source = std::make_shared<Source> ("http://127.0.0.1/long");
    const auto file = source->file.getFile();
    {
        PackedWavFile out (file, 2, rate, frames);
        juce::AudioBuffer<float> block (2, PackedWavFile::framesPerBlock);
        for (std::int64_t start = 0; start < written; start += block.getNumSamples())
        {
            const auto n = (int) std::min<std::int64_t> (block.getNumSamples(), written - start);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, sampleAt (c, start + i));
            out.write (block.getArrayOfReadPointers(), n);
        }
        out.finish();
    }
    // The zeros after are a hole: a long source costs no writing.
    if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) PackedWavFile::getFileSize (2, frames)) != 0)
        std::cout << "error could not size the source" << std::endl;
    return source;
}

long peakKilobytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: " << argv[0] << " track|region FOLDER MINUTES" << std::endl;
        return 2;
    }

    const std::string mode = argv[1];
    const juce::File folder (argv[2]);
    const auto length = (std::int64_t) std::stoi (argv[3]) * 60 * rate;

    Renderer renderer;
    ExportRequest request;
    request.project.name = "Long";
    request.project.sampleRate = rate;
    request.project.length = (int) length;

    Track track;
    track.name = "Bass";
    if (mode == "track")
    {
        renderer.sources.items["loop"] = makeSource (10 * rate, 10 * rate);
        for (std::int64_t start = 0; start < length; start += 10 * rate)
            track.regions.push_back ({ "loop", (int) start, 10 * rate, 0, "r" });
        request.type = "track";
        request.id = "t";
    }
    else
    {
        // Ramp frames at the ends of the slice; a hole between.
        renderer.sources.items["cut"] = makeSource (length + 2000, 1 << 20);
        track.regions.push_back ({ "elsewhere", 0, (int) length, 1000, "r" });
        request.type = "region";
        request.id = "cut";
        request.trackId = "t";
    }
    request.project.tracks["t"] = track;

    const auto outcome = runExport (renderer, request, folder);
    std::cout << "status "
              << (outcome.status == ExportOutcome::Status::ready ? "ready"
                  : outcome.status == ExportOutcome::Status::failed ? "failed" : "cancelled")
              << "\n";
    for (const auto& file : outcome.files)
        std::cout << "file " << file.getFullPathName() << "\n";
    if (outcome.error.isNotEmpty())
        std::cout << "error " << outcome.error << "\n";
    std::cout << "peak " << peakKilobytes() << std::endl;
    return 0;
}
