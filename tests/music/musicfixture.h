#pragma once
// A player whose playlists the test writes before start(), with generated
// tones, and short names for the music deck's controls.

#include "player/music/musicdeck.h"
#include "player/fades/fades.h"
#include "player/velmora/velmoradeck.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/playerfixture.h"

#include <string>

namespace vl::test {

class MusicFixture : public PlayerFixture {
protected:
    // A 44.1 kHz mono 16-bit file: a 440 Hz sine of amplitude 0.5.
    std::string tone(const std::string& name, double seconds)
    {
        const std::string p = path(name + ".wav");
        audio::test::writeAudio(p, audio::test::kWav16, 44100, 1,
                                static_cast<std::size_t>(seconds * 44100),
                                audio::test::sine(440, 0.5, 44100));
        return p;
    }
    // A 44.1 kHz mono file holding one constant sample value: what comes out
    // is that value times the stream's volume, so the output is the volume.
    std::string constant(const std::string& name, double seconds, float value)
    {
        const std::string p = path(name + ".wav");
        audio::test::writeAudio(p, audio::test::kWav16, 44100, 1,
                                static_cast<std::size_t>(seconds * 44100),
                                [value](std::size_t, int) { return value; });
        return p;
    }
    static std::string row(const std::string& name, const std::string& file,
                           const std::string& time = "00:00:01", const std::string& dlinna = "1")
    {
        return name + ";" + time + ";" + file + ";" + dlinna;
    }
    // PL1 of program NOT with one-second tones a, b, c ...
    void toneList(std::initializer_list<const char*> names, double seconds = 1)
    {
        RowList rows;
        for (const char* n : names)
            rows.push_back(row(n, tone(n, seconds)));
        write("programm/NOT.ml1", rows);
    }

    // A fresh player for the next case of a table: the engine is freed so
    // that the new form can bring it up again.
    void restart()
    {
        clock.reset();
        form.reset();
        engine.Free();
        output = nullptr;
        rendered.clear();
        start();
        ASSERT_TRUE(started);
    }

    MusicDeck& deck() { return *form->music; }
    Fades& fades() { return *form->fades; }
    VelmoraDeck& velmora() { return *form->velmora; }
    void click(const char* button) { form->controls().button(button).click(); }
    ui::Lamp& lamp(const char* n) { return form->controls().lamp(n); }
    ui::Slider& slider(const char* n) { return form->controls().slider(n); }
    ui::Timer& timer(const char* n) { return form->controls().timer(n); }
    std::string label(const char* n) { return form->controls().label(n).text(); }
    ui::ListBox& pl1() { return form->LMDListBox1; }
    ui::ListBox& pl2() { return form->LMDListBox2; }

    float volume(audio::Handle h)
    {
        float v = -1;
        engine.ChannelGetAttribute(h, audio::Attrib::Volume, v);
        return v;
    }
    float volume() { return volume(deck().StreamMP); }
    audio::Active state() { return engine.ChannelIsActive(deck().StreamMP); }
    bool playing() { return state() == audio::Active::Playing; }
    std::uint64_t position() { return engine.ChannelGetPosition(deck().StreamMP); }
    // Frames rendered so far (the output is stereo).
    std::size_t frames() const { return rendered.size() / 2; }
    // Left-channel samples of frames [from, frames()).
    std::vector<float> leftSince(std::size_t from) const
    {
        std::vector<float> out;
        for (std::size_t i = from; i < frames(); ++i)
            out.push_back(rendered[i * 2]);
        return out;
    }
};

} // namespace vl::test
