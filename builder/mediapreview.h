#pragma once
// The builder's preview through the shared preview player.

#include "builder/tallyfoldmodel.h"
#include "media/previewplayer.h"

namespace vl::builder {

class MediaPreview : public PreviewPort {
public:
    bool hasFileName() const override { return m_player.hasFileName(); }
    bool open(const std::string& path) override { return m_player.open(path); }
    bool play() override { return m_player.play(); }
    // The preview starts from the top at the next play.
    void stop() override { m_player.stop(); }
    std::string error() const override { return m_player.error(); }

private:
    media::PreviewPlayer m_player;
};

} // namespace vl::builder
