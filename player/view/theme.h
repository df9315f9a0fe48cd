#pragma once
// The player's look: a dark stage theme with a light title strip.

#include <QColor>
#include <QFont>
#include <cstdint>

namespace vl::view {

inline QColor rgb(std::uint32_t v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

namespace theme {
inline const QColor kBody(0x1a, 0x1d, 0x23);
inline const QColor kSection(0x24, 0x28, 0x31);
inline const QColor kSectionEdge(0x38, 0x3e, 0x4a);
inline const QColor kText(0xd6, 0xda, 0xe2);
inline const QColor kDimText(0x8a, 0x92, 0xa0);
inline const QColor kAccent(0x3c, 0xc8, 0xe6);
inline const QColor kListBack(0x10, 0x12, 0x16);
inline const QColor kListSelect(0x1f, 0x5f, 0x7a);
inline const QColor kButtonTop(0x4a, 0x51, 0x5e);
inline const QColor kButtonBottom(0x2c, 0x31, 0x3a);
inline const QColor kStripTop(0xe8, 0xea, 0xee);
inline const QColor kStripBottom(0xb4, 0xb9, 0xc2);
inline const QColor kLime(0x00, 0xff, 0x00);
inline const QColor kYellow(0xff, 0xff, 0x00);
// A list row whose file is missing or will not play.
inline const QColor kMarked(0xff, 0x40, 0x40);
} // namespace theme

// Liberation Sans stands in for Arial: the same metrics on every machine.
inline QFont uiFont(int pixelSize, bool bold = false)
{
    QFont f("Liberation Sans");
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace vl::view
