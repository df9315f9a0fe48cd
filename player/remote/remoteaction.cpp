/*
 * Finds an action by its mapping-file id by scanning kRemoteActions; an unknown id gives nothing.
 */
#include "player/remote/remoteaction.h"

namespace vl {

std::optional<RemoteAction> ActionById(std::string_view id)
{
    for (const auto& a : kRemoteActions)
        if (id == a.id)
            return a.action;
    return std::nullopt;
}

} // namespace vl
