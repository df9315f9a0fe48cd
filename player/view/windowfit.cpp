#include "player/view/windowfit.h"

#include <algorithm>
#include <cmath>

namespace vl::view {

namespace {

long long area(const QRect& r) { return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height(); }

long long shownOn(const QRect& window, const std::vector<QRect>& screens)
{
    long long shown = 0;
    for (const QRect& s : screens)
        shown += area(window & s);
    return shown;
}

// Moves `r` into `room` as far as it fits; a larger one keeps its top-left
// corner inside, where the title strip is.
QPoint clampInto(const QRect& r, const QRect& room)
{
    const int x = std::max(room.left(), std::min(r.left(), room.right() + 1 - r.width()));
    const int y = std::max(room.top(), std::min(r.top(), room.bottom() + 1 - r.height()));
    return {x, y};
}

} // namespace

double FitScale(QSize content, QSize room)
{
    if (content.isEmpty() || room.isEmpty())
        return 1.0;
    return std::min({1.0, double(room.width()) / content.width(), double(room.height()) / content.height()});
}

WindowPlace PlaceWindow(QPoint wanted, QSize content, QMargins frame, const std::vector<QRect>& available,
                        int primary, bool rescue)
{
    WindowPlace place;
    place.size = content;
    place.topLeft = wanted;
    if (available.empty())
        return place;

    // The screen holding most of the window at its full size.
    const QRect full = QRect(wanted, content).marginsAdded(frame);
    long long most = 0;
    for (std::size_t i = 0; i < available.size(); ++i) {
        const long long a = area(full & available[i]);
        if (a > most) {
            most = a;
            place.screen = static_cast<int>(i);
        }
    }
    if (place.screen < 0)
        place.screen = primary >= 0 && primary < static_cast<int>(available.size()) ? primary : 0;
    const QRect room = available[static_cast<std::size_t>(place.screen)];

    place.scale = FitScale(content, room.marginsRemoved(frame).size());
    if (place.scale < 1.0)
        place.size = QSize(std::max(1, static_cast<int>(std::floor(content.width() * place.scale + 1e-6))),
                           std::max(1, static_cast<int>(std::floor(content.height() * place.scale + 1e-6))));

    const QRect window = QRect(wanted, place.size).marginsAdded(frame);
    const bool mostlyOff = 2 * shownOn(window, available) < area(window);
    // A scaled window fills its screen's free area: any part off it is lost.
    if (place.scale < 1.0 || (rescue && mostlyOff))
        place.topLeft = clampInto(window, room) + QPoint(frame.left(), frame.top());
    return place;
}

} // namespace vl::view
