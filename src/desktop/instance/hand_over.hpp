#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/instance/advert.hpp"
#include "platform/error.hpp"

namespace tavren::desktop {

inline constexpr std::chrono::milliseconds kHandOverStepTime{750};

// The argument as it is sent: a file path is made absolute against `working_folder`, since
// the running launcher works in another folder; a link goes unchanged.
std::string hand_over_argument(const std::string& argument,
                               const std::filesystem::path& working_folder);

// Hands `argument` to the first instance that `advert` names. Nothing is sent unless the
// advert's process runs and holds the listening socket at its port, since a stale advert's
// port may belong to another user's program by now. Fails with "refused: {}" when the
// instance does not answer "ok".
Status hand_over(const Advert& advert, const std::optional<std::string>& argument);

}  // namespace tavren::desktop
