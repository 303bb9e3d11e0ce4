#pragma once

#include <optional>
#include <string>

namespace tavren::desktop::editor {

// Called when the list connects a saved entry without a portal: the first time in the
// process, and only when TAVREN_DEV_CREDENTIAL holds a value, warns that development
// connects are on. The value itself is never logged.
void warn_dev_connect_once();

// The warning's decision alone: whether a credential's value turns development connects on.
bool dev_credential_set(const std::optional<std::string>& value);

}  // namespace tavren::desktop::editor
