#include "tavri_audio/wav/UntrustedWav.h"

#include "tavri_audio/model/Limits.h"
#include "tavri_audio/wav/SplicedStream.h"

namespace TR::Audio
{
namespace
{
    constexpr int pcmTag = 1;
    constexpr int floatTag = 3;
    constexpr int extensibleTag = 0xfffe;
    constexpr int maxChunks = 4096;
    constexpr std::uint32_t maxSampleRate = 10'000'000;

    bool readExactly (juce::InputStream& in, void* dest, int bytes)
    {
        return in.read (dest, bytes) == bytes;
    }

    std::uint32_t le32 (const unsigned char* p) { return juce::ByteOrder::littleEndianInt (p); }
    int le16 (const unsigned char* p) { return (int) juce::ByteOrder::littleEndianShort (p); }

    struct FormatChunk
    {
        int tag = 0, channels = 0, blockAlign = 0, bits = 0;
        std::uint32_t sampleRate = 0;
    };

    std::optional<FormatChunk> readFormat (juce::InputStream& in, std::uint32_t size, juce::String& problem)
    {
        if (size < 16)
        {
            problem = "its format chunk is too short";
            return {};
        }

        unsigned char f[40] = {};
        if (! readExactly (in, f, (int) std::min<std::uint32_t> (size, sizeof (f))))
        {
            problem = "its format chunk is cut short";
            return {};
        }

        FormatChunk format;
        format.tag = le16 (f);
        format.channels = le16 (f + 2);
        format.sampleRate = le32 (f + 4);
        format.blockAlign = le16 (f + 12);
        format.bits = le16 (f + 14);

        if (format.tag == extensibleTag)
        {
            if (size < 40)
            {
                problem = "its extensible format chunk is too short";
                return {};
            }
            // The sub-format GUID starts with the plain format tag.
            format.tag = le16 (f + 24);
        }

        return format;
    }

    bool isSane (const FormatChunk& f, juce::String& problem)
    {
        if (f.tag != pcmTag && f.tag != floatTag)
            problem = "its sample format " + juce::String (f.tag) + " is neither PCM nor float";
        else if (f.tag == pcmTag && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
            problem = "it has " + juce::String (f.bits) + "-bit PCM samples";
        else if (f.tag == floatTag && f.bits != 32)
            problem = "it has " + juce::String (f.bits) + "-bit float samples";
        else if (f.channels < 1 || f.channels > Limits::maxSourceChannels)
            problem = "it declares " + juce::String (f.channels) + " channels";
        else if (f.sampleRate < 1 || f.sampleRate > maxSampleRate)
            problem = "it declares a sample rate of " + juce::String ((juce::int64) f.sampleRate) + " Hz";
        else if (f.blockAlign != f.channels * (f.bits / 8))
            problem = "its block alignment " + juce::String (f.blockAlign) + " does not match its channels and bits";
        else
            return true;

        return false;
    }

    juce::MemoryBlock makeHeader (const WavLayout& layout)
    {
        const auto blockAlign = (std::uint32_t) (layout.numChannels * (layout.bitsPerSample / 8));
        const auto dataBytes = (std::uint32_t) (layout.numFrames * blockAlign);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) (layout.isFloat ? floatTag : pcmTag));
        out.writeShort ((short) layout.numChannels);
        out.writeInt ((int) layout.sampleRate);
        out.writeInt ((int) (layout.sampleRate * blockAlign));
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) layout.bitsPerSample);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        return out.getMemoryBlock();
    }
} // namespace

std::optional<WavLayout> checkWavHeader (juce::InputStream& body, juce::String& problem)
{
    const auto start = body.getPosition();
    const auto total = body.getTotalLength();
    if (total < 0)
    {
        problem = "its length is unknown";
        return {};
    }

    unsigned char riff[12];
    if (total - start < 12 || ! readExactly (body, riff, 12)
        || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
    {
        problem = "it is not a RIFF/WAVE file";
        return {};
    }

    std::optional<FormatChunk> format;
    std::int64_t dataOffset = -1, dataSize = 0;
    auto pos = start + 12;

    for (int chunk = 0; chunk < maxChunks && pos + 8 <= total; ++chunk)
    {
        unsigned char head[8];
        if (! body.setPosition (pos) || ! readExactly (body, head, 8))
            break;

        const auto size = le32 (head + 4);

        if (std::memcmp (head, "fmt ", 4) == 0 && ! format)
        {
            format = readFormat (body, size, problem);
            if (! format)
                return {};
        }
        else if (std::memcmp (head, "data", 4) == 0 && dataOffset < 0)
        {
            dataOffset = pos + 8;
            dataSize = std::min<std::int64_t> (size, total - dataOffset);
        }

        if (format && dataOffset >= 0)
            break;

        pos += 8 + (std::int64_t) size + (size & 1);
    }

    if (! format)
    {
        problem = "it has no format chunk";
        return {};
    }
    if (dataOffset < 0)
    {
        problem = "it has no data chunk";
        return {};
    }
    if (! isSane (*format, problem))
        return {};

    WavLayout layout;
    layout.isFloat = format->tag == floatTag;
    layout.numChannels = format->channels;
    layout.bitsPerSample = format->bits;
    layout.sampleRate = format->sampleRate;
    layout.dataOffset = dataOffset;
    layout.numFrames = dataSize / format->blockAlign;

    if (layout.numFrames > Limits::maxSamples || layout.numFrames * layout.numChannels > 2 * Limits::maxSamples)
    {
        problem = "its " + juce::String (layout.numFrames) + " frames are more than a render can use";
        return {};
    }

    return layout;
}

AudioFile decodeUntrustedWav (std::unique_ptr<juce::InputStream> body, juce::String& problem)
{
    if (body == nullptr)
    {
        problem = "there is no body";
        return {};
    }

    const auto layout = checkWavHeader (*body, problem);
    if (! layout)
        return {};

    if (layout->numFrames == 0)
    {
        problem = "it holds no samples";
        return {};
    }

    const auto dataBytes = layout->numFrames * layout->numChannels * (layout->bitsPerSample / 8);
    auto spliced = std::make_unique<SplicedStream> (makeHeader (*layout), std::move (body), layout->dataOffset, dataBytes);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (spliced.release(), true));
    if (reader == nullptr)
    {
        problem = "the WAV reader refused it";
        return {};
    }

    if ((int) reader->numChannels != layout->numChannels || reader->lengthInSamples != layout->numFrames)
    {
        problem = "the WAV reader saw a different shape than its header declares";
        return {};
    }

    try
    {
        return createFileFrom (*reader);
    }
    catch (const std::exception& e)
    {
        problem = e.what();
        return {};
    }
}
} // namespace TR::Audio
