/*
 * Adapts media::PreviewPlayer to the Preview interface, forwarding each call unchanged to one
 * player held by value. MakeMediaPreview hands it out as a Preview owned by the caller, so each
 * call yields a separate player.
 */
#include "player/dialogs/preview.h"

#include "media/previewplayer.h"

namespace vl {

namespace {

class MediaPreview : public Preview {
public:
    bool hasFileName() const override { return m_player.hasFileName(); }
    bool open(const std::string& path) override { return m_player.open(path); }
    std::int64_t lengthMs() const override { return m_player.lengthMs(); }
    bool play() override { return m_player.play(); }
    void halt() override { m_player.halt(); }
    void stop() override { m_player.stop(); }
    std::string error() const override { return m_player.error(); }

private:
    media::PreviewPlayer m_player;
};

} // namespace

std::unique_ptr<Preview> MakeMediaPreview() { return std::make_unique<MediaPreview>(); }

} // namespace vl
