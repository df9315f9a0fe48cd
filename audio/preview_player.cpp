#include "audio/preview_player.h"

#include "audio/stream.h"

#include "audio/sdl_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::audio {

PreviewPlayer::PreviewPlayer(std::string device) : m_device(std::move(device)) {}

PreviewPlayer::PreviewPlayer(std::function<std::string()> deviceOf)
    : m_device(deviceOf ? deviceOf() : std::string()), m_deviceOf(std::move(deviceOf))
{
}

PreviewPlayer::~PreviewPlayer()
{
    close();
}

bool PreviewPlayer::open(const std::string& path)
{
    if (m_deviceTaken)
        close();
    else
        closeStream();
    m_fileName = path;
    m_error.clear();
    if (!m_engineUp) {
        m_engineUp = m_engine.Init(
            std::make_unique<SdlOutput>(512, m_device, SdlOutput::DeviceOpen::OnStart));
        if (!m_engineUp) {
            m_error = "Cannot open \"" + path + "\": " +
                      (m_engine.OutputError().empty() ? "no audio output." : m_engine.OutputError());
            return false;
        }
    }
    m_stream = m_engine.StreamCreateFile(path, false);
    if (m_stream == 0 || !m_engine.ChannelGetInfo(m_stream, m_info)) {
        closeStream();
        m_error = openFailure(path);
        return false;
    }
    return true;
}

bool PreviewPlayer::probe(const std::string& path, std::int64_t& lengthMs, std::string& error) const
{
    // A stream of its own, on no engine: the same decoder and the same
    // length the preview's open gives.
    const auto stream = Stream::open(path, false);
    if (!stream) {
        error = openFailure(path);
        return false;
    }
    const auto frames = static_cast<std::int64_t>(stream->lengthBytes() /
                                                  (2u * static_cast<unsigned>(stream->byteChannels())));
    lengthMs = frames * 1000 / stream->fileRate();
    return true;
}

void PreviewPlayer::closeStream()
{
    if (m_stream != 0)
        m_engine.StreamFree(m_stream);
    m_stream = 0;
    m_info = {};
}

void PreviewPlayer::close()
{
    m_engine.Free(); // closes the device; no callback runs after this
    m_engineUp = false;
    m_deviceTaken = false;
    m_stream = 0;
    m_info = {};
}

std::string PreviewPlayer::openFailure(const std::string& path)
{
    // The engine only says no; tell the operator why where the system can.
    if (path.empty())
        return "No file name.";
    const std::string what = "Cannot open \"" + path + "\": ";
    // The type first: a FIFO or a device is never opened, not even to look.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return what + std::strerror(errno) + ".";
    if (!S_ISREG(st.st_mode))
        return what + "not a file.";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return what + std::strerror(errno) + ".";
    ::close(fd);
    return what + "no audio in it that the player can read.";
}

std::int64_t PreviewPlayer::bytesToMs(std::uint64_t bytes) const
{
    if (m_stream == 0 || bytes == kError || m_info.freq <= 0 || m_info.chans <= 0)
        return 0;
    const auto frames = static_cast<std::int64_t>(bytes / (2u * static_cast<unsigned>(m_info.chans)));
    return frames * 1000 / m_info.freq;
}

std::int64_t PreviewPlayer::lengthMs() const
{
    return bytesToMs(m_engine.ChannelGetLength(m_stream));
}

std::int64_t PreviewPlayer::positionMs() const
{
    return bytesToMs(m_engine.ChannelGetPosition(m_stream));
}

bool PreviewPlayer::isPlaying() const
{
    const Active a = m_engine.ChannelIsActive(m_stream);
    return a == Active::Playing || a == Active::Stalled;
}

bool PreviewPlayer::play()
{
    m_error.clear();
    if (m_deviceOf) {
        if (std::string now = m_deviceOf(); now != m_device) {
            m_device = std::move(now);
            if (m_engineUp)
                m_engine.SetOutputDevice(m_device);
        }
    }
    if (m_stream == 0) {
        m_error = m_fileName.empty() ? "No file is open." : "\"" + m_fileName + "\" is not open.";
        return false;
    }
    // The first play takes the device; later ones unpause it.
    m_deviceTaken = true;
    if (!m_engine.Start()) {
        m_error = m_engine.OutputError().empty() ? "No audio output." : m_engine.OutputError();
        return false;
    }
    // A file that played to its end starts again from the beginning.
    const bool atEnd = m_engine.ChannelGetPosition(m_stream) >= m_engine.ChannelGetLength(m_stream);
    if (!m_engine.ChannelPlay(m_stream, atEnd)) {
        m_error = "Cannot play \"" + m_fileName + "\".";
        return false;
    }
    return true;
}

void PreviewPlayer::halt()
{
    m_engine.Stop(); // pauses the device; the stream stands still
    m_engine.ChannelPause(m_stream);
}

void PreviewPlayer::stop()
{
    m_engine.Stop();
    if (m_stream == 0)
        return;
    m_engine.ChannelStop(m_stream);
    if (!m_engine.ChannelSetPosition(m_stream, 0)) {
        // A file that cannot seek starts over from a fresh open.
        m_engine.StreamFree(m_stream);
        m_stream = m_engine.StreamCreateFile(m_fileName, false);
    }
}

} // namespace vl::audio
