#include "audio/decoder.h"

#include "audio/types.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace vl::audio {

namespace {

constexpr int kIoBufferBytes = 32768;
// A file claiming more channels than this is taken for garbage.
constexpr int kMaxFileChannels = 64;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// Input frames the resampler is fed before a seek target, so that its filter
// holds what it holds in continuous playback.
constexpr int64_t kResamplerPreroll = 2048;
// Packets in a row the codec refuses before the file counts as ended.
constexpr int kMaxBadPackets = 1000;
// Seeks that land later than asked are retried this often from earlier.
constexpr int kSeekAttempts = 6;

constexpr float kMinus3dB = 0.70710678f;

// The demuxer reads through our own descriptor, so the file that was checked
// is the file that is read, and nothing a file says opens another file or URL.
int readPacket(void* opaque, uint8_t* buf, int size)
{
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buf, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

bool isPcm(AVCodecID id)
{
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

bool isMpegAudio(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

// Sample i of channel c of a decoded frame, as float the way FFmpeg's own
// conversions give it.
template <typename T, typename F>
void convertPlanes(const AVFrame* f, int channels, bool planar, size_t from, size_t n, float* out,
                   F toFloat)
{
    const size_t ch = static_cast<size_t>(channels);
    for (size_t c = 0; c < ch; ++c) {
        const T* src = planar ? reinterpret_cast<const T*>(f->extended_data[c]) + from
                              : reinterpret_cast<const T*>(f->extended_data[0]) + from * ch + c;
        const size_t stride = planar ? 1 : ch;
        for (size_t i = 0; i < n; ++i)
            out[i * ch + c] = toFloat(src[i * stride]);
    }
}

bool toFloat(const AVFrame* f, int channels, size_t from, size_t n, float* out)
{
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        convertPlanes<uint8_t>(f, channels, planar, from, n, out, [](uint8_t v) {
            return static_cast<float>(static_cast<int>(v) - 0x80) * (1.0f / (1 << 7));
        });
        return true;
    case AV_SAMPLE_FMT_S16:
        convertPlanes<int16_t>(f, channels, planar, from, n, out,
                               [](int16_t v) { return static_cast<float>(v) * (1.0f / (1 << 15)); });
        return true;
    case AV_SAMPLE_FMT_S32:
        convertPlanes<int32_t>(f, channels, planar, from, n, out,
                               [](int32_t v) { return static_cast<float>(v) * (1.0f / (1U << 31)); });
        return true;
    case AV_SAMPLE_FMT_S64:
        convertPlanes<int64_t>(f, channels, planar, from, n, out, [](int64_t v) {
            return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
        });
        return true;
    case AV_SAMPLE_FMT_FLT:
        convertPlanes<float>(f, channels, planar, from, n, out, [](float v) { return v; });
        return true;
    case AV_SAMPLE_FMT_DBL:
        convertPlanes<double>(f, channels, planar, from, n, out,
                              [](double v) { return static_cast<float>(v); });
        return true;
    default:
        return false;
    }
}

// The type of what the name stands for now (links followed), without
// opening it.
bool regularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool IsAudioFile(const std::string& path)
{
    if (path.find('\0') != std::string::npos || !regularFile(path))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool audio = false;
    AVIOContext* avio = nullptr;
    AVFormatContext* fmt = nullptr;
    int ioFd = fd;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        av_log_set_level(AV_LOG_QUIET);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (buffer)
            avio = avio_alloc_context(buffer, kIoBufferBytes, 0, &ioFd, readPacket, nullptr, seekFile);
        if (!avio)
            av_free(buffer);
        if (avio && (fmt = avformat_alloc_context())) {
            fmt->pb = avio;
            fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
            fmt->io_open = refuseNestedOpen;
            // The header only: no frames are decoded.
            if (avformat_open_input(&fmt, "", nullptr, nullptr) == 0) {
                for (unsigned i = 0; i < fmt->nb_streams && !audio; ++i)
                    audio = fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
                avformat_close_input(&fmt);
            }
        }
    }
    if (avio) {
        av_freep(&avio->buffer);
        avio_context_free(&avio);
    }
    ::close(fd);
    return audio;
}

struct Decoder::Io {
    int fd = -1;
    AVIOContext* avio = nullptr;
    ~Io()
    {
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<Decoder> Decoder::open(const std::string& path, bool mono)
{
    // A name with a NUL in it would be cut short by the system and open
    // some other file.
    if (path.find('\0') != std::string::npos)
        return nullptr;
    // A FIFO or a device named like a track is refused before it is opened:
    // opening one may block, or wake a writer waiting on the other end.
    if (!regularFile(path))
        return nullptr;
    // Open the descriptor ourselves and check it again: the name may have
    // been replaced by a FIFO since. O_NONBLOCK keeps that open from
    // blocking; regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<Decoder> d(new Decoder());
    d->m_io = std::make_unique<Io>();
    d->m_io->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // FFmpeg's messages about broken files are not for the operator.
    av_log_set_level(AV_LOG_QUIET);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return nullptr;
    d->m_io->avio = avio_alloc_context(buffer, kIoBufferBytes, 0, &d->m_io->fd, readPacket,
                                       nullptr, seekFile);
    if (!d->m_io->avio) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
        return nullptr;
    fmt->pb = d->m_io->avio;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = refuseNestedOpen;
    // No name: the content decides the format, never the extension.
    if (avformat_open_input(&fmt, "", nullptr, nullptr) < 0)
        return nullptr; // fmt is freed
    d->m_fmt = fmt;
    // PCM headers (WAV, AIFF, CAF...) say all there is to know; probing
    // them reads and parses megabytes for nothing. Every other format is
    // probed, as some only learn their parameters from their packets.
    bool known = false;
    for (unsigned i = 0; i < fmt->nb_streams && !known; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        known = par->codec_type == AVMEDIA_TYPE_AUDIO && isPcm(par->codec_id) && par->sample_rate > 0 &&
                par->ch_layout.nb_channels > 0 && fmt->nb_streams == 1;
    }
    if (!known)
        avformat_find_stream_info(fmt, nullptr);
    else
        // The reader still looks into the first packets of a 16-bit PCM
        // stream for compressed audio wearing a PCM header (DTS or MP3 in a
        // WAV): by default until 5 MB are held back, with a probe of every
        // format at each doubling, 4 ms of an open. 16 KB hold dozens of
        // such frames, enough to tell.
        fmt->probesize = 16 * 1024;

    const AVCodec* codec = nullptr;
    d->m_stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->m_stream < 0 || !codec)
        return nullptr;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != d->m_stream)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = fmt->streams[d->m_stream];
    const AVCodecParameters* par = stream->codecpar;

    if (!d->openCodec())
        return nullptr;
    d->m_pkt = av_packet_alloc();
    d->m_frame = av_frame_alloc();
    if (!d->m_pkt || !d->m_frame)
        return nullptr;

    // The first frame decides rate and channels: what the codec delivers,
    // whatever the container said.
    int rate = par->sample_rate;
    int channels = par->ch_layout.nb_channels;
    const AVCodecID declared = par->codec_id;
    if (d->decodeFrame()) {
        rate = d->m_frame->sample_rate;
        channels = d->m_frame->ch_layout.nb_channels;
        d->m_frameReady = true;
        if (d->m_frame->best_effort_timestamp != AV_NOPTS_VALUE)
            d->m_origin = av_rescale_q(d->m_frame->best_effort_timestamp, stream->time_base,
                                       AVRational{1, rate});
    } else if (d->m_draining && !d->m_refused && isPcm(par->codec_id)) {
        // A PCM file without frames: a stream that stands at its end.
        d->m_fileEnded = true;
    } else {
        return nullptr;
    }
    if (channels < 1 || channels > kMaxFileChannels || rate < kMinRate || rate > kMaxRate)
        return nullptr;

    d->m_fileRate = rate;
    d->m_fileChannels = channels;
    d->m_mono = mono;
    d->m_outChannels = (mono || channels == 1) ? 1 : 2;
    d->m_seekable = (d->m_io->avio->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    d->m_sync = true;
    const AVCodecID id = d->m_codec->codec_id;
    if (id != declared) {
        // The header's length counted PCM bytes; the codec's bit rate tells
        // what the same bytes hold now.
        const int64_t size = avio_size(d->m_io->avio);
        const int64_t bits = d->m_codec->bit_rate > 0 ? d->m_codec->bit_rate : par->bit_rate;
        if (size > d->m_dataStart && bits > 0)
            d->m_announced = static_cast<uint64_t>(
                av_rescale(size - d->m_dataStart, 8 * static_cast<int64_t>(rate), bits));
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        d->m_announced = static_cast<uint64_t>(
            av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate}));
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        d->m_announced =
            static_cast<uint64_t>(av_rescale_q(fmt->duration, AV_TIME_BASE_Q, AVRational{1, rate}));
    if (isPcm(id) && id == declared && d->m_dataStart >= 0) {
        // PCM frames are whole blocks from the first packet to the end of
        // the file. A header's count stands when the file holds that much
        // (other chunks may follow the data); a count of 0, of 0xFFFFFFFF
        // (a header written ahead by a pipe) or beyond the end is replaced by
        // what the file holds, as decoding finds it.
        const int bytes = av_get_bits_per_sample(id) / 8;
        const int64_t align = par->block_align > 0 ? par->block_align : int64_t{bytes} * channels;
        const int64_t size = avio_size(d->m_io->avio);
        if (align > 0 && size > d->m_dataStart) {
            const auto held = static_cast<uint64_t>((size - d->m_dataStart) / align);
            if (d->m_announced == 0 || d->m_announced > held)
                d->m_announced = held;
        }
    }

    if (isPcm(id))
        d->m_codecPreroll = 0;
    else if (isMpegAudio(id))
        d->m_codecPreroll = 16 * 1152; // refills the bit reservoir and the overlap
    else
        d->m_codecPreroll = 4096 + 2 * std::max(0, par->frame_size) +
                            av_rescale(std::max(0, par->seek_preroll), rate,
                                       std::max(1, par->sample_rate));

    if (rate != kOutputRate) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        d->m_soxr = soxr_create(rate, kOutputRate, static_cast<unsigned>(d->m_outChannels), &err,
                                &io, &q, &rt);
        if (!d->m_soxr || err)
            return nullptr;
    }
    return d;
}

Decoder::~Decoder()
{
    if (m_soxr)
        soxr_delete(m_soxr);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    avcodec_free_context(&m_codec);
    if (m_fmt)
        avformat_close_input(&m_fmt);
    // m_io closes the descriptor after the demuxer is gone.
}

bool Decoder::openCodec()
{
    const AVStream* stream = m_fmt->streams[m_stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    avcodec_free_context(&m_codec);
    if (!codec)
        return false;
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
        return false;
    m_codec->pkt_timebase = stream->time_base;
    // Decoding runs on the engine's decoder thread; no threads of its own.
    m_codec->thread_count = 1;
    return avcodec_open2(m_codec, codec, nullptr) == 0;
}

bool Decoder::decodeFrame()
{
    int bad = 0;
    for (;;) {
        const int r = avcodec_receive_frame(m_codec, m_frame);
        if (r == 0) {
            if (m_frame->nb_samples > 0)
                return true;
            av_frame_unref(m_frame);
            continue;
        }
        if (r != AVERROR(EAGAIN) || m_draining)
            return false;
        if (av_read_frame(m_fmt, m_pkt) < 0) {
            // End of the file, or a read error: what the codec holds comes out.
            m_draining = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_pkt->stream_index != m_stream) {
            av_packet_unref(m_pkt);
            continue;
        }
        if (m_fmt->streams[m_stream]->codecpar->codec_id != m_codec->codec_id) {
            // The reader found other audio than the header declared (DTS or
            // MP3 in a PCM WAV) and says so with its first packet. Decoding
            // it as the header says would give noise: decode what it is, or
            // nothing at all.
            if (m_codecChanged || !openCodec()) {
                av_packet_unref(m_pkt);
                m_refused = true;
                m_draining = true;
                return false;
            }
            m_codecChanged = true;
        }
        if (m_dataStart < 0)
            m_dataStart = m_pkt->pos;
        const int s = avcodec_send_packet(m_codec, m_pkt);
        av_packet_unref(m_pkt);
        // A broken packet is passed over: the rest of the file still plays.
        if (s < 0 && s != AVERROR(EAGAIN) && ++bad > kMaxBadPackets) {
            m_draining = true;
            return false;
        }
        if (s >= 0)
            bad = 0;
    }
}

int64_t Decoder::frameIndex() const
{
    const int64_t ts = m_frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        return m_next;
    const AVRational tb = m_fmt->streams[m_stream]->time_base;
    const int64_t at = av_rescale_q(ts, tb, AVRational{1, m_fileRate}) - m_origin;
    // Timestamps coarser than a sample (ASF counts milliseconds): frames of
    // one size follow each other from index 0, so the nearest frame boundary
    // is the true one.
    const int64_t n = m_frame->nb_samples;
    if (static_cast<int64_t>(tb.num) * m_fileRate > tb.den && n > 0)
        return (at + n / 2 - (at < 0 ? n - 1 : 0)) / n * n;
    return at;
}

void Decoder::buildMatrix(int channels, const void* layoutPtr)
{
    m_matrixChannels = channels;
    const size_t ch = static_cast<size_t>(channels);
    m_matrix.assign(ch * static_cast<size_t>(m_outChannels), 0.0f);
    if (m_outChannels == 1) {
        std::fill(m_matrix.begin(), m_matrix.end(), 1.0f / static_cast<float>(ch));
        return;
    }
    AVChannelLayout layout{};
    const auto* given = static_cast<const AVChannelLayout*>(layoutPtr);
    if (given && given->nb_channels == channels && given->order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&layout, given);
    else
        av_channel_layout_default(&layout, channels);
    for (size_t i = 0; i < ch; ++i) {
        float left = kMinus3dB, right = kMinus3dB; // centres and the unknown
        switch (av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i))) {
        case AV_CHAN_FRONT_LEFT:
            left = 1.0f, right = 0.0f;
            break;
        case AV_CHAN_FRONT_RIGHT:
            left = 0.0f, right = 1.0f;
            break;
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_WIDE_LEFT:
        case AV_CHAN_SURROUND_DIRECT_LEFT:
        case AV_CHAN_TOP_FRONT_LEFT:
        case AV_CHAN_TOP_BACK_LEFT:
        case AV_CHAN_TOP_SIDE_LEFT:
        case AV_CHAN_BOTTOM_FRONT_LEFT:
        case AV_CHAN_STEREO_LEFT:
            right = 0.0f;
            break;
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_WIDE_RIGHT:
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
        case AV_CHAN_TOP_FRONT_RIGHT:
        case AV_CHAN_TOP_BACK_RIGHT:
        case AV_CHAN_TOP_SIDE_RIGHT:
        case AV_CHAN_BOTTOM_FRONT_RIGHT:
        case AV_CHAN_STEREO_RIGHT:
            left = 0.0f;
            break;
        case AV_CHAN_LOW_FREQUENCY:
        case AV_CHAN_LOW_FREQUENCY_2:
            left = right = 0.0f;
            break;
        default:
            break;
        }
        m_matrix[i] = left;
        m_matrix[ch + i] = right;
    }
    av_channel_layout_uninit(&layout);
}

size_t Decoder::convertFrame(size_t)
{
    const size_t n = static_cast<size_t>(m_frame->nb_samples);
    const int channels = m_frame->ch_layout.nb_channels;
    if (m_sync) {
        // Without a timestamp the frame counts from where the seek aimed.
        const int64_t at = frameIndex();
        if (m_frame->best_effort_timestamp != AV_NOPTS_VALUE)
            m_next = at;
        m_sync = false;
    }
    const int64_t first = m_next;
    m_next += static_cast<int64_t>(n);
    const int64_t keepFrom = m_soxr ? m_feedFrom : m_target;
    const int64_t skip = std::clamp<int64_t>(keepFrom - first, 0, static_cast<int64_t>(n));
    if (skip == static_cast<int64_t>(n) || channels < 1 || channels > kMaxFileChannels)
        return 0;
    const size_t from = static_cast<size_t>(skip);
    const size_t count = n - from;
    const size_t och = static_cast<size_t>(m_outChannels);
    if (m_in.size() < count * och)
        m_in.resize(count * och);

    if (channels == m_outChannels) {
        if (!toFloat(m_frame, channels, from, count, m_in.data()))
            return 0;
    } else {
        const size_t ch = static_cast<size_t>(channels);
        if (m_raw.size() < count * ch)
            m_raw.resize(count * ch);
        if (!toFloat(m_frame, channels, from, count, m_raw.data()))
            return 0;
        if (channels != m_matrixChannels)
            buildMatrix(channels, &m_frame->ch_layout);
        if (och == 1) {
            // The average of every channel, summed first.
            const float scale = 1.0f / static_cast<float>(ch);
            for (size_t i = 0; i < count; ++i) {
                float s = 0.0f;
                for (size_t c = 0; c < ch; ++c)
                    s += m_raw[i * ch + c];
                m_in[i] = s * scale;
            }
        } else {
            const float* ml = m_matrix.data();
            const float* mr = m_matrix.data() + ch;
            for (size_t i = 0; i < count; ++i) {
                float l = 0.0f, r = 0.0f;
                for (size_t c = 0; c < ch; ++c) {
                    l += m_raw[i * ch + c] * ml[c];
                    r += m_raw[i * ch + c] * mr[c];
                }
                m_in[i * 2] = l;
                m_in[i * 2 + 1] = r;
            }
        }
    }
    const int64_t end = first + static_cast<int64_t>(n);
    if (end > m_target)
        m_filePos = static_cast<uint64_t>(end);
    return count;
}

size_t Decoder::pullFile()
{
    m_inPos = 0;
    m_inLen = 0;
    while (!m_fileEnded) {
        if (!m_frameReady && !decodeFrame()) {
            m_fileEnded = true;
            // A seek beyond the true end: the end is where decoding stopped.
            if (m_next < m_target && !m_sync)
                m_filePos = static_cast<uint64_t>(std::max<int64_t>(0, m_next));
            break;
        }
        m_frameReady = false;
        const size_t n = convertFrame(0);
        av_frame_unref(m_frame);
        if (n > 0) {
            m_inLen = n;
            return n;
        }
    }
    return 0;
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
        float* out = dst + produced * ch;
        if (pending > 0) {
            soxr_process(m_soxr, m_in.data() + m_inPos * ch, pending, &idone, out,
                         maxFrames - produced, &odone);
            m_inPos += idone;
            if (idone == 0 && odone == 0)
                break; // cannot happen with room in dst; never spin on it
        } else if (m_fileEnded) {
            // No more input: drain what the filter still holds.
            soxr_process(m_soxr, nullptr, 0, nullptr, out, maxFrames - produced, &odone);
            if (odone == 0)
                m_finished = true;
        }
        if (m_outSkip > 0 && odone > 0) {
            // After a seek: what the resampler made of the frames before the
            // target only primed it.
            const size_t drop = static_cast<size_t>(std::min<uint64_t>(m_outSkip, odone));
            std::memmove(out, out + drop * ch, (odone - drop) * ch * sizeof(float));
            odone -= drop;
            m_outSkip -= drop;
        }
        produced += odone;
    }
    return produced;
}

bool Decoder::seek(uint64_t frame)
{
    if (!m_seekable)
        return false;
    const int64_t target = static_cast<int64_t>(frame);
    int64_t feedFrom = target;
    uint64_t outSkip = 0;
    if (m_soxr) {
        // Feed the resampler from a frame where continuous playback has an
        // output frame too, so the output lands on the same grid.
        const int64_t g = std::gcd<int64_t>(m_fileRate, kOutputRate);
        const int64_t stepIn = m_fileRate / g, stepOut = kOutputRate / g;
        feedFrom = std::max<int64_t>(0, target - kResamplerPreroll) / stepIn * stepIn;
        const int64_t firstOut = (target * stepOut + stepIn - 1) / stepIn;
        outSkip = static_cast<uint64_t>(firstOut - feedFrom / stepIn * stepOut);
    }
    if (!seekFrom(frame, std::max<int64_t>(0, std::min(feedFrom, target - m_codecPreroll))))
        return false;
    m_feedFrom = feedFrom;
    m_outSkip = outSkip;
    return true;
}

bool Decoder::seekFrom(uint64_t frame, int64_t start)
{
    const int64_t target = static_cast<int64_t>(frame);
    AVStream* stream = m_fmt->streams[m_stream];
    for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
        const int64_t ts = av_rescale_q(start + m_origin, AVRational{1, m_fileRate},
                                        stream->time_base);
        int r = avformat_seek_file(m_fmt, m_stream, INT64_MIN, start == 0 ? INT64_MIN : ts, ts, 0);
        if (r < 0 && start == 0)
            r = av_seek_frame(m_fmt, m_stream, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0) {
            if (start == 0)
                return false;
            start = 0;
            continue;
        }
        avcodec_flush_buffers(m_codec);
        if (m_soxr)
            soxr_clear(m_soxr);
        av_frame_unref(m_frame);
        m_frameReady = false;
        m_draining = false;
        m_fileEnded = false;
        m_finished = false;
        m_inPos = m_inLen = 0;
        m_target = target;
        m_feedFrom = target;
        m_outSkip = 0;
        m_filePos = frame;
        m_sync = true;
        m_next = start;
        if (!decodeFrame()) {
            // Nothing after the landing point: the end of the file.
            if (start > 0) {
                start = 0;
                continue;
            }
            m_fileEnded = true;
            m_filePos = 0;
            return true;
        }
        m_frameReady = true;
        const int64_t landed = frameIndex();
        // Landed later than asked (a demuxer that seeks by estimate): go back
        // further, as far as the start if need be.
        const int64_t enough = start + m_codecPreroll / 2;
        if (landed > enough && start > 0) {
            start = std::max<int64_t>(0, start - 2 * (landed - start) - m_codecPreroll - 4096);
            continue;
        }
        return true;
    }
    return true;
}

} // namespace vl::audio
