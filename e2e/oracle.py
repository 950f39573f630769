"""The audio oracle: what an export must hold, computed independently of the app
from the project and the sources' bytes, and a WAV reader of its own."""

import struct

from checks import check


# --------------------------------------------------------------------------
# Audio: sources the test makes, files it reads back, renders it predicts

STEP_24 = 1.0 / 8388608


class Source:
    """A WAV source: its bytes as served, and the samples a reader decodes from them."""

    def __init__(self, channels, frames, encoding, seed, rate=48000):
        self.channels = channels
        self.frames = frames
        self.encoding = encoding
        self.rate = rate
        # Deterministic noise well below full scale, so mixes never clip.
        state = seed * 7919 + 17
        self.samples = [[0.0] * frames for _ in range(channels)]
        raw = []
        for i in range(frames):
            for ch in range(channels):
                state = (state * 1103515245 + 12345) % (1 << 31)
                value = (state / float(1 << 31) - 0.5) * 0.5
                if encoding == "pcm16":
                    q = int(round(value * 32767))
                    raw.append(struct.pack("<h", q))
                    self.samples[ch][i] = q / 32768.0
                elif encoding == "pcm24":
                    q = int(round(value * 8388607))
                    raw.append(struct.pack("<i", q)[:3])
                    self.samples[ch][i] = q / 8388608.0
                else:
                    packed = struct.pack("<f", value)
                    raw.append(packed)
                    self.samples[ch][i] = struct.unpack("<f", packed)[0]
        self.bytes = wav_bytes(channels, rate, encoding, b"".join(raw))


def wav_bytes(channels, rate, encoding, data):
    bits = {"pcm16": 16, "pcm24": 24, "float32": 32}[encoding]
    tag = 3 if encoding == "float32" else 1
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def read_wav(path):
    """(format tag, channels, rate, bits, per-channel samples) of a PCM or float WAV file."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", "%s is not a RIFF WAVE file" % path)
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        chunk, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            data = body
        pos += 8 + size + (size & 1)
    check(fmt is not None and data is not None, "%s lacks a fmt or data chunk" % path)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    width = bits // 8
    frames = len(data) // (width * channels)
    samples = [[0.0] * frames for _ in range(channels)]
    for i in range(frames):
        for ch in range(channels):
            at = (i * channels + ch) * width
            if tag == 1 and bits == 24:
                samples[ch][i] = int.from_bytes(data[at:at + 3], "little", signed=True) / 8388608.0
            elif tag == 1 and bits == 16:
                samples[ch][i] = struct.unpack("<h", data[at:at + 2])[0] / 32768.0
            else:
                samples[ch][i] = struct.unpack("<f", data[at:at + 4])[0]
    return tag, channels, rate, bits, samples


def add_region(out, source, region, volume):
    """Adds volume times the region's slice of the source into out, as the project JSON describes it."""
    length, start, offset = region["length"], region["start_time"], region["offset"]
    if source is None or length <= 0:
        return
    for ch in range(min(len(out), source.channels)):
        src = source.samples[ch]
        dst = out[ch]
        for i in range(max(0, -start), min(length, len(dst) - start)):
            at = offset + i
            if 0 <= at < source.frames:
                dst[start + i] += volume * src[at]


def expected_track(project, track_id, sources):
    out = [[0.0] * project["project"]["length"] for _ in range(2)]
    track = project["tracks"][track_id]
    for region in track["regions"]:
        add_region(out, sources.get(region["source"]), region, track["volume"])
    return out


def expected_mix(project, sources):
    out = [[0.0] * project["project"]["length"] for _ in range(2)]
    for track_id in project["tracks"]:
        for ch, samples in enumerate(expected_track(project, track_id, sources)):
            out[ch] = [a + b for a, b in zip(out[ch], samples)]
    return out


def assert_audio(path, expected, rate, what):
    """A 24-bit PCM file holding exactly the expected samples, within 24-bit quantisation."""
    tag, channels, file_rate, bits, samples = read_wav(path)
    check((tag, bits, file_rate) == (1, 24, rate), "%s: format %d, %d bits, %d Hz; expected 24-bit PCM at %d Hz"
          % (what, tag, bits, file_rate, rate))
    check(channels == len(expected), "%s: %d channels, expected %d" % (what, channels, len(expected)))
    check(len(samples[0]) == len(expected[0]), "%s: %d frames, expected %d" % (what, len(samples[0]), len(expected[0])))
    worst = 0.0
    for ch in range(channels):
        for i, (got, want) in enumerate(zip(samples[ch], expected[ch])):
            error = abs(got - want)
            if error > worst:
                worst, where = error, (ch, i, got, want)
    check(worst <= 2 * STEP_24, "%s: channel %d frame %d is %.9f, expected %.9f" % ((what,) + where) if worst else what)
    # Silence where the project says silence, sound where it says sound.
    check(any(abs(v) > 0.01 for ch in expected for v in ch) == any(abs(v) > 0.01 for ch in samples for v in ch),
          "%s: sound and silence differ from the prediction" % what)


def track_file_name(project, track):
    name = "%s_Track_%d" % (project["project"]["name"], track["trackOrder"] + 1)
    for part in (track["musicianName"], track["instrument"]):
        if part:
            name += "_" + part
    return name
