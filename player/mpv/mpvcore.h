#pragma once

// Making and ending one libmpv core, locked down as the player needs it.

#include <cstddef>
#include <mpv/client.h>

namespace mpvcore {

// Options applied, initialized, its verbose log asked for and the player's properties
// observed. Throws ControlError when the engine cannot be made as it must be.
mpv_handle *create();
void destroyWithoutHanging(mpv_handle *const *handles, size_t count);

} // namespace mpvcore
