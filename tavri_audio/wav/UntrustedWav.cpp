/*
 * Checks a WAV body that arrived from the network, and opens a decoder on it without trusting any
 * of its sizes. checkWavHeader walks the chunks of a RIFF, RF64 or BW64 file, reading ds64 first
 * in the 64-bit forms. It keeps the first fmt chunk and the first data chunk, clips every size to
 * what the stream really holds, and judges the format with isSane. openUntrustedWav hands 64-bit
 * float data to Float64Reader. Any other format gets a freshly written minimal header spliced onto
 * the data range, for the library's WAV reader to decode, and that reader must report the same
 * shape. decodeUntrustedWav adds a size limit and decodes into memory.
 */
#include "tavri_audio/wav/UntrustedWav.h"

#include "tavri_audio/model/Limits.h"
#include "tavri_audio/wav/Float64Reader.h"
#include "tavri_audio/wav/SplicedStream.h"

#include <array>

namespace TR::Audio
{
namespace
{
    constexpr int pcmTag = 1;
    constexpr int floatTag = 3;
    constexpr int extensibleTag = 0xfffe;
    // Caps both the number of chunks walked and the number of ds64 table entries, so a body made
    // of many tiny chunks cannot make the walk run long.
    constexpr int maxChunks = 4096;
    constexpr std::uint32_t maxSampleRate = 10'000'000;

    // A short read, including one that hits the end of the stream, counts as a failure.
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

        // Zero-filled, and at most 40 bytes are read: the extensible fields are looked at only
        // when the chunk holds them. The caller's walk skips anything past 40 bytes by moving on
        // by the chunk's size.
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

        // The extensible tag is replaced by the sub-format's first two bytes, so isSane judges the
        // real sample format.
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

    std::uint64_t le64 (const unsigned char* p) { return juce::ByteOrder::littleEndianInt64 (p); }

    /** RF64, or BW64, its successor with the same layout. */
    bool isSixtyFourBit (const unsigned char* id)
    {
        return std::memcmp (id, "RF64", 4) == 0 || std::memcmp (id, "BW64", 4) == 0;
    }

    /** A chunk id as it may be shown in a message: it came from the network. */
    juce::String chunkName (const unsigned char* id)
    {
        juce::String name;
        for (int i = 0; i < 4; ++i)
            name << (id[i] >= 0x20 && id[i] < 0x7f ? (juce::juce_wchar) id[i] : (juce::juce_wchar) '?');
        return "\"" + name + "\"";
    }

    /** Zero or all ones: a size never filled in, as by a recording in progress or cut off. */
    bool isUnknownSize (std::uint64_t v) { return v == 0 || v == ~std::uint64_t { 0 } || v == 0xffffffff; }

    /** The sizes a 64-bit file keeps in its ds64 chunk. */
    struct Ds64
    {
        // Sizes taken from ds64; either may be an unknown size, which the callers read as "never
        // filled in".
        std::uint64_t riffSize = 0, dataSize = 0;
        struct Entry
        {
            std::array<unsigned char, 4> id;
            std::uint64_t size;
            bool taken = false;
        };
        // Sizes for chunks other than data whose 32-bit size field is all ones, handed out in file
        // order by take().
        std::vector<Entry> table;

        /** The size of the next chunk with this id, each entry given out once. */
        std::optional<std::uint64_t> take (const unsigned char* id)
        {
            // Each entry is given out once: with two all-ones chunks of the same id, the first
            // gets the first matching entry and the second gets the next.
            for (auto& entry : table)
                if (! entry.taken && std::memcmp (entry.id.data(), id, 4) == 0)
                {
                    entry.taken = true;
                    return entry.size;
                }
            return std::nullopt;
        }
    };

    /** Reads the ds64 chunk, which must come first, and moves `pos` past it. */
    std::optional<Ds64> readDs64 (juce::InputStream& in, std::int64_t start, std::int64_t& pos, std::int64_t total,
                                  juce::String& problem)
    {
        unsigned char head[8];
        if (pos + 8 > total || ! in.setPosition (pos) || ! readExactly (in, head, 8) || std::memcmp (head, "ds64", 4) != 0)
        {
            problem = "its ds64 chunk is missing";
            return {};
        }

        // The fixed part is the RIFF size, the data size and the sample count (eight bytes each),
        // then a four-byte table length. Each table entry is a four-byte id and an eight-byte
        // size.
        constexpr std::uint32_t fixedPart = 28, entryBytes = 12;
        const auto size = le32 (head + 4);
        if (size < fixedPart)
        {
            problem = "its ds64 chunk is too short";
            return {};
        }
        // Checked against the bytes left, so the entry count tested below is bounded by bytes the
        // stream really has.
        if ((std::int64_t) size > total - (pos + 8))
        {
            problem = "its ds64 chunk runs past the end of the body";
            return {};
        }

        unsigned char fixed[fixedPart];
        if (! readExactly (in, fixed, (int) fixedPart))
        {
            problem = "its ds64 chunk is cut short";
            return {};
        }

        Ds64 ds64;
        const auto riffSize = ds64.riffSize = le64 (fixed);
        ds64.dataSize = le64 (fixed + 8);
        const auto entries = le32 (fixed + 24);

        // The RIFF size counts from after the eight-byte RIFF header, so it may be at most total -
        // start - 8.
        if (! isUnknownSize (riffSize) && riffSize > (std::uint64_t) (total - start - 8))
        {
            problem = "its RIFF size of " + juce::String ((juce::uint64) riffSize)
                      + " bytes in its ds64 chunk is beyond the end of the body";
            return {};
        }
        // Dividing avoids overflowing entries * 12. A 28-byte chunk has room for no entries; a
        // 40-byte chunk has room for one.
        if (entries > (size - fixedPart) / entryBytes)
        {
            problem = "its ds64 table of " + juce::String ((juce::uint64) entries) + " entries does not fit in its chunk";
            return {};
        }
        if (entries > (std::uint32_t) maxChunks)
        {
            problem = "its ds64 table has " + juce::String ((juce::uint64) entries) + " entries";
            return {};
        }

        for (std::uint32_t i = 0; i < entries; ++i)
        {
            unsigned char e[entryBytes];
            if (! readExactly (in, e, (int) entryBytes))
            {
                problem = "its ds64 chunk is cut short";
                return {};
            }
            Ds64::Entry entry { {}, le64 (e + 4) };
            std::memcpy (entry.id.data(), e, 4);
            ds64.table.push_back (entry);
        }

        // Bytes after the table are another writer's business.
        pos += 8 + (std::int64_t) size + (size & 1);
        return ds64;
    }

    // The block alignment must be exactly one frame, e.g. stereo 24-bit is 2 * 3 = 6. Since
    // channels >= 1 and bits >= 8, a layout passing here has a nonzero alignment, which numFrames
    // divides by.
    bool isSane (const FormatChunk& f, juce::String& problem)
    {
        if (f.tag != pcmTag && f.tag != floatTag)
            problem = "its sample format " + juce::String (f.tag) + " is neither PCM nor float";
        else if (f.tag == pcmTag && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
            problem = "it has " + juce::String (f.bits) + "-bit PCM samples";
        else if (f.tag == floatTag && f.bits != 32 && f.bits != 64)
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

    /** The header the library's reader gets: plain RIFF, or RF64 with a bare
        ds64 chunk when the samples are too many for 32-bit sizes. */
    juce::MemoryBlock makeHeader (const WavLayout& layout)
    {
        // formatPart is 4 (WAVE) + 24 (fmt chunk) + 8 (data chunk header). For example, mono
        // 24-bit with 1000 frames gives dataBytes 3000, a RIFF size of 3036 and a 44-byte header.
        const auto blockAlign = layout.numChannels * (layout.bitsPerSample / 8);
        const auto dataBytes = (std::uint64_t) layout.numFrames * (std::uint64_t) blockAlign;
        constexpr std::uint64_t formatPart = 4 + 8 + 16 + 8; // WAVE, fmt chunk, data chunk header
        // In the 64-bit form the 36-byte ds64 chunk (8-byte header plus 28) is added to the real
        // RIFF size. The sample count is written and the table is left empty.
        const bool sixtyFour = formatPart + dataBytes > 0xffffffffu;

        juce::MemoryOutputStream out;
        out.write (sixtyFour ? "RF64" : "RIFF", 4);
        out.writeInt (sixtyFour ? -1 : (int) (formatPart + dataBytes));
        out.write ("WAVE", 4);
        if (sixtyFour)
        {
            out.write ("ds64", 4);
            out.writeInt (28);
            out.writeInt64 ((juce::int64) (formatPart + 36 + dataBytes));
            out.writeInt64 ((juce::int64) dataBytes);
            out.writeInt64 ((juce::int64) layout.numFrames);
            out.writeInt (0);
        }
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort ((short) (layout.isFloat ? floatTag : pcmTag));
        out.writeShort ((short) layout.numChannels);
        out.writeInt ((int) layout.sampleRate);
        out.writeInt ((int) (layout.sampleRate * (std::uint32_t) blockAlign));
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) layout.bitsPerSample);
        out.write ("data", 4);
        out.writeInt (sixtyFour ? -1 : (int) dataBytes);
        return out.getMemoryBlock();
    }
} // namespace

std::optional<WavLayout> checkWavHeader (juce::InputStream& body, juce::String& problem)
{
    // Offsets are absolute stream positions starting from the current one, so the WAV may begin
    // partway into the stream.
    const auto start = body.getPosition();
    const auto total = body.getTotalLength();
    // Without a known length, no size in the header could be checked against the bytes that are
    // really there.
    if (total < 0)
    {
        problem = "its length is unknown";
        return {};
    }

    unsigned char riff[12];
    if (total - start < 12 || ! readExactly (body, riff, 12) || std::memcmp (riff + 8, "WAVE", 4) != 0
        || (std::memcmp (riff, "RIFF", 4) != 0 && ! isSixtyFourBit (riff)))
    {
        problem = "it is not a RIFF/WAVE file";
        return {};
    }

    std::int64_t pos = start + 12;
    std::optional<Ds64> ds64;
    if (isSixtyFourBit (riff))
    {
        ds64 = readDs64 (body, start, pos, total, problem);
        if (! ds64)
            return {};
    }

    // A writer that never came back to its header: a data size of 0 then means "to the end" too.
    const auto unfinished = isUnknownSize (ds64 ? ds64->riffSize : le32 (riff + 4));
    std::optional<FormatChunk> format;
    std::int64_t dataOffset = -1, dataSize = 0;

    // Stops after maxChunks chunks, or when fewer than eight bytes remain for another chunk
    // header.
    for (int chunk = 0; chunk < maxChunks && pos + 8 <= total; ++chunk)
    {
        unsigned char head[8];
        if (! body.setPosition (pos) || ! readExactly (body, head, 8))
            break;

        const auto isData = std::memcmp (head, "data", 4) == 0;
        // Bytes after this chunk's header; a declared size is never trusted beyond this.
        const auto left = total - (pos + 8);
        std::uint64_t size = le32 (head + 4);
        bool toTheEnd = false;

        // In a 64-bit file a size of all ones stands for the real one in ds64.
        if (ds64 && size == 0xffffffff)
        {
            // Data takes ds64's own data size. Any other chunk must find a table entry, or the
            // file is refused.
            const auto found = isData ? std::optional<std::uint64_t> (ds64->dataSize) : ds64->take (head);
            if (! found)
            {
                problem = "its " + chunkName (head) + " chunk's size is missing from its ds64 table";
                return {};
            }
            size = *found;
            // A recorder that never got to fill in the size: the samples run to the end.
            toTheEnd = isData && isUnknownSize (size);
            // Sizes from ds64 are refused outright when too large, while 32-bit sizes are clipped
            // further down instead.
            if (! toTheEnd && size > (std::uint64_t) left)
            {
                problem = "its " + chunkName (head) + " chunk's size of " + juce::String ((juce::uint64) size)
                          + " bytes in its ds64 chunk is beyond the end of the body";
                return {};
            }
        }

        // A plain RIFF file whose RIFF size is unknown and whose data size is 0 is treated as a
        // recording cut off, with samples running to the end.
        toTheEnd = toTheEnd || (isData && size == 0 && unfinished);

        // Only the first fmt chunk is read; the size is capped to 32 bits only to fit readFormat's
        // parameter.
        if (std::memcmp (head, "fmt ", 4) == 0 && ! format)
        {
            format = readFormat (body, (std::uint32_t) std::min<std::uint64_t> (size, 0xffffffff), problem);
            if (! format)
                return {};
        }
        else if (isData && dataOffset < 0)
        {
            dataOffset = pos + 8;
            // Clipped to what is there: a declared 1,000,000 bytes with 600 left gives 600.
            dataSize = toTheEnd ? left : (std::int64_t) std::min<std::uint64_t> (size, (std::uint64_t) left);
        }

        // The walk stops once both chunks are found. A data chunk before the fmt chunk is stepped
        // over, unless it runs to the end, which leaves no fmt chunk.
        if (format && dataOffset >= 0)
            break;
        if (toTheEnd)
            break;

        // Moving by at most left + 1 pushes pos past the end when a size overruns, which ends the
        // loop and keeps pos from overflowing. With left 100 and a size of 0xfffffff0, pos moves
        // 109 bytes. An odd size adds its pad byte.
        pos += 8 + (std::int64_t) std::min<std::uint64_t> (size, (std::uint64_t) left + 1) + (std::int64_t) (size & 1);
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
    // A trailing partial frame is dropped: 601 bytes of stereo 24-bit data (six-byte frames) give
    // 100 frames.
    layout.numFrames = dataSize / format->blockAlign;
    return layout;
}

std::unique_ptr<juce::AudioFormatReader> openUntrustedWav (std::unique_ptr<juce::InputStream> body, WavLayout& layout,
                                                           juce::String& problem)
{
    if (body == nullptr)
    {
        problem = "there is no body";
        return {};
    }

    const auto checked = checkWavHeader (*body, problem);
    if (! checked)
        return {};

    layout = *checked;
    // A file without a single whole frame is refused here, before any reader is made.
    if (layout.numFrames == 0)
    {
        problem = "it holds no samples";
        return {};
    }

    // The library's reader has no 64-bit float path.
    if (layout.isFloat && layout.bitsPerSample == 64)
        return std::make_unique<Float64Reader> (std::move (body), layout);

    // Only whole frames: the range given to SplicedStream is never longer than the data
    // checkWavHeader measured.
    const auto dataBytes = layout.numFrames * layout.numChannels * (layout.bitsPerSample / 8);
    auto spliced = std::make_unique<SplicedStream> (makeHeader (layout), std::move (body), layout.dataOffset, dataBytes);

    juce::WavAudioFormat wav;
    // release() hands the stream to the library; with true as the second argument, the library
    // deletes it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (spliced.release(), true));
    if (reader == nullptr)
    {
        problem = "the WAV reader refused it";
        return {};
    }

    // The reader sees only the header written here, so any other shape means it read the spliced
    // stream differently.
    if ((int) reader->numChannels != layout.numChannels || reader->lengthInSamples != layout.numFrames)
    {
        problem = "the WAV reader saw a different shape than its header declares";
        return {};
    }
    return reader;
}

AudioFile decodeUntrustedWav (std::unique_ptr<juce::InputStream> body, juce::String& problem)
{
    WavLayout layout;
    const auto reader = openUntrustedWav (std::move (body), layout, problem);
    if (reader == nullptr)
        return {};

    // Whole, in memory: only what a render buffer could hold.
    if (layout.numFrames > Limits::maxSamples || layout.numFrames * layout.numChannels > 2 * Limits::maxSamples)
    {
        // Refused before decoding: frames over Limits::maxSamples, or samples across all channels
        // over twice that.
        problem = "its " + juce::String (layout.numFrames) + " frames are more than can be decoded in memory";
        return {};
    }

    // A std::exception thrown while decoding becomes the problem text and an empty result.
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
