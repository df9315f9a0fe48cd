#pragma once
// Reads one audio file and delivers its audio at the output rate.
//
// FFmpeg (libavformat, libavcodec) demuxes and decodes every format it knows
// (MP3, MP2, AAC and ALAC in MP4/M4A, WMA, CAF, FLAC, Vorbis, Opus, WAV,
// AIFF ...); files at another rate go through libsoxr. The output has one
// channel for a mono stream (all file channels averaged) and two otherwise
// (more than two file channels are downmixed by the ITU coefficients: centre
// and surrounds at -3 dB, LFE left out).
//
// Frames are counted the way continuous decoding from the start of the file
// numbers them, with the encoder's delay and padding already trimmed. A seek
// lands on exactly that frame: it decodes from an earlier point, so that
// codecs with overlap or a bit reservoir and the resampler have their
// history, and discards up to the target.
//
// Threading: not thread-safe. Its owner (Stream) serialises every call with
// its decoder mutex; calls do file I/O and may take milliseconds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
typedef struct soxr* soxr_t;

namespace vl::audio {

// Whether path is a regular file whose content FFmpeg recognises as a
// format holding audio. Reads only its head: cheap enough to ask of every
// file of a folder.
bool IsAudioFile(const std::string& path);

class Decoder {
public:
    // nullptr when the path is not a regular readable file in a format the
    // decoder knows, or the file holds no usable audio.
    static std::unique_ptr<Decoder> open(const std::string& path, bool mono);
    ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int fileRate() const noexcept { return m_fileRate; }
    int fileChannels() const noexcept { return m_fileChannels; }
    int outChannels() const noexcept { return m_outChannels; }
    // Frames the container announces (an estimate for some files, MP3 above
    // all); 0 when it says nothing.
    uint64_t announcedFrames() const noexcept { return m_announced; }

    // Decodes up to maxFrames output-rate frames into dst (outChannels()
    // interleaved). Returns fewer only at the end; 0 once everything is out.
    size_t read(float* dst, size_t maxFrames);

    // True once the file is exhausted and every frame has been read out.
    bool finished() const noexcept { return m_finished; }

    // True once the file itself is exhausted (its true length is known).
    bool fileEnded() const noexcept { return m_fileEnded; }

    // File frames consumed so far, counted from the start of the file.
    uint64_t fileFramesRead() const noexcept { return m_filePos; }

    // Moves to the file frame `frame`; the next read() starts there.
    bool seek(uint64_t frame);
    // False when the file cannot be sought at all (a pipe).
    bool seekable() const noexcept { return m_seekable; }
    // True when a seek costs next to nothing: PCM, found by arithmetic.
    // Other formats may have to read or decode their way to the frame.
    bool seeksCheaply() const noexcept { return m_codecPreroll == 0; }

private:
    struct Io;

    Decoder() = default;
    // (Re)opens m_codec for what the stream holds by now.
    bool openCodec();
    // Decodes the next frame of the file into m_frame; false at its end.
    bool decodeFrame();
    // Converts m_frame into m_in (out channels), keeping the frames from
    // `from` on. Returns frames added.
    size_t convertFrame(size_t from);
    // Refills m_in from the file; returns frames added (0 at the end).
    size_t pullFile();
    // Sample index of the frame just decoded, from its timestamp; -1 if none.
    int64_t frameIndex() const;
    void buildMatrix(int channels, const void* layout);
    bool seekFrom(uint64_t frame, int64_t start);

    std::unique_ptr<Io> m_io;
    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    bool m_frameReady = false; // m_frame holds a frame not yet converted
    bool m_draining = false;   // the demuxer is done; the codec gives its last
    bool m_seekable = false;
    // The stream turned out to hold another codec than its header said;
    // decoding goes on with that codec. m_refused: it could not.
    bool m_codecChanged = false;
    bool m_refused = false;
    int64_t m_dataStart = -1; // file offset of the first packet; -1: none yet

    soxr_t m_soxr = nullptr;
    int m_fileRate = 0;
    int m_fileChannels = 0;
    int m_outChannels = 0;
    bool m_mono = false;
    uint64_t m_announced = 0;
    // Samples to decode before a seek target so that the codec's state is
    // that of continuous decoding there.
    int64_t m_codecPreroll = 0;

    // Timestamp numbering: sample index = timestamp in samples - m_origin.
    int64_t m_origin = 0;
    int64_t m_next = 0;       // sample index of the next decoded sample
    bool m_sync = false;      // m_next must be taken from the next timestamp
    int64_t m_target = 0;     // samples before this index are not delivered
    int64_t m_feedFrom = 0;   // ... except to the resampler, from here on
    uint64_t m_outSkip = 0;   // resampled frames to drop after a seek

    uint64_t m_filePos = 0;
    bool m_fileEnded = false;
    bool m_finished = false;

    // Downmix: m_matrix[out * fileChannels + in].
    int m_matrixChannels = 0;
    std::vector<float> m_matrix;
    std::vector<float> m_raw;  // one decoded frame as float, file channels
    std::vector<float> m_in;   // file frames, out channels
    size_t m_inPos = 0;        // frames of m_in already consumed
    size_t m_inLen = 0;        // frames held in m_in
    std::vector<float> m_drop; // resampled frames dropped after a seek
};

} // namespace vl::audio
