/*
 * Applies the viewer's options to the preferences and removes them from the argument list. A table
 * pairs each option name with a handler that parses the value, stores it through the preference
 * setters or the codec pin, and logs it. Handlers run in table order, not in command-line order,
 * and the first failure stops the walk, leaving the options already applied in force.
 */
#include "client/command_options.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "client/decimal_text.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

Status apply_codec(const std::string& value, CodecPreference& codecs) {
  const auto codec = parse_codec_name(value);
  if (!codec) {
    return Error(fmt::format("--codec {} not recognized (expected h264|av1|mjpeg|rle)", value));
  }
  // A recognized name can still be refused here if this client cannot decode it. The log line
  // comes after, so it records only a pin that took effect.
  TAVREN_RETURN_IF_ERROR(codecs.pin(*codec));
  log::info(log::kClientAppTarget, "codec forced by --codec; advertising only this one",
            {{"codec", protocol::name(*codec)}});
  return success();
}

Status apply_max_fps(const std::string& value, ViewerPrefs& prefs) {
  const auto fps = parse_decimal_u32(value);
  if (!fps) return Error(fmt::format("--max-fps {} is not a number", value));
  // The setter can refuse a number that parsed, so syntax and acceptance are separate errors and
  // the log line follows both.
  TAVREN_RETURN_IF_ERROR(set_max_fps_flag(prefs, *fps));
  log::info(log::kClientAppTarget, "frame rate capped by --max-fps", {{"max_fps", *fps}});
  return success();
}

Status apply_max_monitors(const std::string& value, ViewerPrefs& prefs) {
  const auto screens = parse_decimal_u16(value);
  if (!screens) return Error(fmt::format("--max-monitors {} is not a number", value));
  TAVREN_RETURN_IF_ERROR(set_max_monitors_flag(prefs, *screens));
  log::info(log::kClientAppTarget, "screens requested by --max-monitors",
            {{"max_monitors", *screens}});
  return success();
}

Status apply_mute_unfocused(const std::string& value, ViewerPrefs& prefs) {
  const auto mute = parse_bool_setting(value);
  if (!mute) {
    return Error(fmt::format("--mute-unfocused {} not recognized (expected true|false)", value));
  }
  set_mute_unfocused_flag(prefs, *mute);
  log::info(log::kClientAppTarget, "audio: unfocused-mute set by flag",
            {{"mute_unfocused", *mute}});
  return success();
}

Status apply_present(const std::string& value, ViewerPrefs& prefs) {
  const auto mode = parse_present_mode(value);
  if (!mode) {
    return Error(fmt::format("--present {} not recognized (expected vsync|immediate)", value));
  }
  set_present_mode_flag(prefs, *mode);
  log::info(log::kClientAppTarget, "present mode set by --present", {{"mode", name(*mode)}});
  return success();
}

// Matches whole words only: "--max-fps=30" is not found as --max-fps and stays in the list.
std::optional<size_t> find_option(const Arguments& args, std::string_view option) {
  const auto found = std::find(args.begin(), args.end(), option);
  if (found == args.end()) return std::nullopt;
  return static_cast<size_t>(found - args.begin());
}

// The option at `at` and its value leave the list.
void remove_option(Arguments& args, size_t at) {
  // The end is clamped for an option that is the last word: at index 3 of 4 words, 3 + 2 is cut to
  // 4 and one word is erased.
  const size_t end = std::min(at + 2, args.size());
  args.erase(args.begin() + static_cast<long>(at), args.begin() + static_cast<long>(end));
}

}  // namespace

std::string insecure_tls_refusal() {
  return "--insecure-tls needs a build that contains the certificate bypass, and this build "
         "does not.\n"
         "\n"
         "The bypass is left out by default: a build that contains it holds a TLS verifier "
         "that accepts every certificate, from anyone.\n"
         "\n"
         "A bad-signature failure usually means the two machines have different deployment "
         "roots. Copy the deployment root file \"ca.pem\" from the host machine to this one to "
         "fix it properly.";
}

Result<Arguments> take_options(Arguments args, ViewerPrefs& prefs, CodecPreference& codecs) {
  using Apply = Status (*)(const std::string&, ViewerPrefs&, CodecPreference&);
  struct Option {
    std::string_view name;
    Apply apply;  // null: refused wherever it stands
  };
  // The order of rows is the order of application and decides which error is seen when several
  // options are bad. The lambdas capture nothing, which lets them convert to the plain function
  // pointer and drop the argument they do not need.
  static constexpr Option kOptions[] = {
      {"--codec",
       [](const std::string& v, ViewerPrefs&, CodecPreference& c) { return apply_codec(v, c); }},
      {"--insecure-tls", nullptr},
      {"--max-fps",
       [](const std::string& v, ViewerPrefs& p, CodecPreference&) { return apply_max_fps(v, p); }},
      {"--max-monitors", [](const std::string& v, ViewerPrefs& p,
                            CodecPreference&) { return apply_max_monitors(v, p); }},
      {"--mute-unfocused", [](const std::string& v, ViewerPrefs& p,
                              CodecPreference&) { return apply_mute_unfocused(v, p); }},
      {"--present",
       [](const std::string& v, ViewerPrefs& p, CodecPreference&) { return apply_present(v, p); }},
  };
  for (const Option& option : kOptions) {
    const auto at = find_option(args, option.name);
    if (!at) continue;
    // Refused before any value is looked at, though a --codec on the same command line has been
    // pinned by then.
    if (!option.apply) return Error(insecure_tls_refusal());
    // The next word is the value whatever it looks like: in "--codec --max-fps 30" the codec is
    // "--max-fps", which is refused. With no next word the handler gets an empty string.
    const std::string value = *at + 1 < args.size() ? args[*at + 1] : std::string();
    TAVREN_RETURN_IF_ERROR(option.apply(value, prefs, codecs));
    // Removal follows success, and each pass searches the shortened list again, so no index goes
    // stale. "tavren-client --max-fps 30 connect" becomes "tavren-client connect", while a
    // repeated option stays behind for dispatch to meet.
    remove_option(args, *at);
  }
  return args;
}

}  // namespace tavren::client
