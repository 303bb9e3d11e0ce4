/*
 * Warns in the log, at most once per process, that a development credential is in use.
 */
#include "desktop/window/editor/dev_connect_warning.hpp"

#include <atomic>

#include "env/log.hpp"
#include "env/settings.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::editor {

bool dev_credential_set(const std::optional<std::string>& value) {
  return value && !platform::trim_unicode_space(*value).empty();
}

void warn_dev_connect_once() {
  static std::atomic<bool> warned{false};
  // The turn is used up before the credential is read: if it is set after the first call, no
  // warning follows.
  if (warned.exchange(true)) return;
  if (!dev_credential_set(env::read_setting("TAVREN_DEV_CREDENTIAL"))) return;
  log::warn(log::kAppTarget,
            "dev connect is ON: saved entries will connect with this credential and no"
            "                  sign-in. Intended for the dev broker only -- unset it for anything "
            "else.",
            {{"env", "TAVREN_DEV_CREDENTIAL"}});
}

}  // namespace tavren::desktop::editor
