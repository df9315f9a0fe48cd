#include "player/remote/midiparser.h"

namespace vl {

void MidiParser::feed(const std::uint8_t* data, std::size_t size, std::vector<MidiEvent>& out)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b >= 0xF8)
            continue; // real time: clock, start, stop, active sensing, reset...
        if (b == 0xF0) {
            m_sysex = true;
            m_status = 0;
            m_have = 0;
            continue;
        }
        if (b >= 0xF1) {
            // The end of a SysEx, or a system common message: either ends the
            // running status, and the common messages' data bytes, having no
            // status to follow, are dropped with it.
            m_sysex = false;
            m_status = 0;
            m_have = 0;
            continue;
        }
        if (b >= 0x80) {
            // A status byte also ends a SysEx that lacked its F7, and drops
            // a message it cuts short.
            m_sysex = false;
            m_status = b;
            m_have = 0;
            const std::uint8_t type = b & 0xF0;
            m_need = (type == 0xC0 || type == 0xD0) ? 1 : 2;
            continue;
        }
        if (m_sysex || m_status == 0)
            continue;
        m_data[m_have++] = b;
        if (m_have < m_need)
            continue;
        m_have = 0; // the status runs on
        const std::uint8_t type = m_status & 0xF0;
        const auto channel = static_cast<std::uint8_t>((m_status & 0x0F) + 1);
        if (type == 0x90 && m_data[1] > 0)
            out.push_back({MidiEvent::Kind::Note, channel, m_data[0], m_data[1]});
        else if (type == 0xB0)
            out.push_back({MidiEvent::Kind::Control, channel, m_data[0], m_data[1]});
    }
}

} // namespace vl
