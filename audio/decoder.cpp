#include "audio/decoder.h"

#include "audio/types.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::audio {

namespace {

constexpr size_t kChunkFrames = 2048;
// A file claiming more channels than this is taken for garbage.
constexpr int kMaxFileChannels = 64;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

} // namespace

std::unique_ptr<Decoder> Decoder::open(const std::string& path, bool mono)
{
    // A name with a NUL in it would be cut short by the system and open
    // some other file.
    if (path.find('\0') != std::string::npos)
        return nullptr;
    // Open the descriptor ourselves: a FIFO or device named like a track must
    // not block the caller, and a folder is not a file. O_NONBLOCK only
    // matters for those; regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file)
        return nullptr; // libsndfile closed fd
    if (info.channels < 1 || info.channels > kMaxFileChannels || info.samplerate < kMinRate ||
        info.samplerate > kMaxRate || info.frames < 0) {
        sf_close(file);
        return nullptr;
    }

    std::unique_ptr<Decoder> d(new Decoder());
    d->m_file = file;
    d->m_fileRate = info.samplerate;
    d->m_fileChannels = info.channels;
    d->m_mono = mono;
    d->m_outChannels = (mono || info.channels == 1) ? 1 : 2;
    d->m_seekable = info.seekable != 0;
    // Some formats report an unknown length as the largest count.
    d->m_announced = info.frames == SF_COUNT_MAX ? 0 : static_cast<uint64_t>(info.frames);
    if (info.channels != d->m_outChannels)
        d->m_raw.resize(kChunkFrames * static_cast<size_t>(info.channels));
    d->m_in.resize(kChunkFrames * static_cast<size_t>(d->m_outChannels));

    // Decoded audio goes straight to float, clipped the way a player hears it
    // rather than wrapped (some MP3 decoders overshoot full scale).
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    if (info.samplerate != kOutputRate) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        d->m_soxr = soxr_create(info.samplerate, kOutputRate,
                                static_cast<unsigned>(d->m_outChannels), &err, &io, &q, &rt);
        if (!d->m_soxr || err)
            return nullptr;
    }
    return d;
}

Decoder::~Decoder()
{
    if (m_soxr)
        soxr_delete(m_soxr);
    if (m_file)
        sf_close(m_file);
}

size_t Decoder::pullFile()
{
    m_inPos = 0;
    m_inLen = 0;
    if (m_fileEnded)
        return 0;
    // Same channel layout in and out: no conversion, read straight in.
    const bool direct = m_fileChannels == m_outChannels;
    float* target = direct ? m_in.data() : m_raw.data();
    // A read error (a file cut short while it plays, a broken frame at the
    // end of a truncated MP3) ends the stream where it stands.
    const sf_count_t got = sf_readf_float(m_file, target, kChunkFrames);
    if (got <= 0) {
        m_fileEnded = true;
        return 0;
    }
    const size_t n = static_cast<size_t>(got);
    const size_t fch = static_cast<size_t>(m_fileChannels);
    if (direct) {
        // already in m_in
    } else if (m_outChannels == 1) {
        const float scale = 1.0f / static_cast<float>(fch);
        for (size_t i = 0; i < n; ++i) {
            float s = 0.0f;
            for (size_t c = 0; c < fch; ++c)
                s += m_raw[i * fch + c];
            m_in[i] = s * scale;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            m_in[i * 2] = m_raw[i * fch];
            m_in[i * 2 + 1] = m_raw[i * fch + 1];
        }
    }
    m_inLen = n;
    m_filePos += n;
    return n;
}

size_t Decoder::read(float* dst, size_t maxFrames)
{
    const size_t ch = static_cast<size_t>(m_outChannels);
    size_t produced = 0;
    while (produced < maxFrames && !m_finished) {
        if (!m_soxr) {
            if (m_inPos < m_inLen) {
                const size_t n = std::min(m_inLen - m_inPos, maxFrames - produced);
                std::memcpy(dst + produced * ch, m_in.data() + m_inPos * ch,
                            n * ch * sizeof(float));
                m_inPos += n;
                produced += n;
            } else if (m_fileEnded) {
                m_finished = true;
            } else if (m_fileChannels == m_outChannels) {
                // Nothing to convert: decode straight into the caller's buffer.
                const sf_count_t got = sf_readf_float(m_file, dst + produced * ch,
                                                      static_cast<sf_count_t>(maxFrames - produced));
                if (got <= 0) {
                    m_fileEnded = true;
                } else {
                    produced += static_cast<size_t>(got);
                    m_filePos += static_cast<uint64_t>(got);
                }
            } else {
                pullFile();
            }
            continue;
        }

        if (m_inPos == m_inLen && !m_fileEnded)
            pullFile();
        const size_t pending = m_inLen - m_inPos;
        size_t idone = 0;
        size_t odone = 0;
        if (pending > 0) {
            soxr_process(m_soxr, m_in.data() + m_inPos * ch, pending, &idone,
                         dst + produced * ch, maxFrames - produced, &odone);
            m_inPos += idone;
            if (idone == 0 && odone == 0)
                break; // cannot happen with room in dst; never spin on it
        } else if (m_fileEnded) {
            // No more input: drain what the filter still holds.
            soxr_process(m_soxr, nullptr, 0, nullptr, dst + produced * ch, maxFrames - produced,
                         &odone);
            if (odone == 0)
                m_finished = true;
        }
        produced += odone;
    }
    return produced;
}

bool Decoder::seek(uint64_t frame)
{
    if (!m_seekable)
        return false;
    if (sf_seek(m_file, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
        // Past the real end of a file whose header promised more: treat as
        // the end, which is where the stream then stands.
        if (sf_seek(m_file, 0, SEEK_END) < 0)
            return false;
        m_filePos = static_cast<uint64_t>(sf_seek(m_file, 0, SEEK_CUR));
        m_fileEnded = true;
    } else {
        m_filePos = frame;
        m_fileEnded = false;
    }
    m_inPos = m_inLen = 0;
    m_finished = false;
    if (m_soxr)
        soxr_clear(m_soxr);
    return true;
}

} // namespace vl::audio
