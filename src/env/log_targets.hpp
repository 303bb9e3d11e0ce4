#pragma once

#include <string_view>

// Every log target the programs use, in one place: the filter directives people already
// write (`VESK_LOG=vesk_quic=debug`) name these strings, so each stays exactly as it is.
namespace tavren::log {

inline constexpr std::string_view kBuildInfoTarget = "vesk_build_info";
inline constexpr std::string_view kEnvTarget = "tavren::env";
inline constexpr std::string_view kClientSettingsTarget = "tavren_client_settings";
inline constexpr std::string_view kTrustListTarget = "tavren_client_settings::trust";
inline constexpr std::string_view kQuicTarget = "vesk_quic";
inline constexpr std::string_view kQuicLinkTarget = "vesk_quic::link";
inline constexpr std::string_view kRelayTarget = "vesk_relay";
inline constexpr std::string_view kSessionTarget = "vesk_session";
inline constexpr std::string_view kSessionConnectTarget = "vesk_session::connect";
// The bounded controller's window report; it has always sat outside vesk_quic.
inline constexpr std::string_view kLinkTarget = "vesk::link";
inline constexpr std::string_view kBrokerTarget = "vesk_brokerd";
// Video decoding: the software decoders, and the viewer's decoder choice.
inline constexpr std::string_view kAv1Target = "vesk_media::av1";
inline constexpr std::string_view kVp8Target = "vesk_media::vp8";
inline constexpr std::string_view kJpegTarget = "vesk_media::jpeg";
inline constexpr std::string_view kClientTarget = "vesk_client";
// The launcher's account: portal requests, sign-out and renewal.
inline constexpr std::string_view kAccountTarget = "tavren::account";
// The browser sign-in and its loopback listener.
inline constexpr std::string_view kSignInTarget = "tavren::sign_in";
// The viewer's command line and open path.
inline constexpr std::string_view kClientAppTarget = "tavren_client";
inline constexpr std::string_view kViewerPrefsTarget = "vesk_client::viewer_prefs";
inline constexpr std::string_view kCodecPrefsTarget = "vesk_client::codec_prefs";
// The host pointer's shapes on their way to the window.
inline constexpr std::string_view kHostCursorTarget = "vesk_client::host_cursor";
// The launcher's start-up, single instance, registration and window.
inline constexpr std::string_view kLauncherTarget = "tavren";
inline constexpr std::string_view kLaunchTarget = "tavren::launch";
inline constexpr std::string_view kInstanceTarget = "tavren::instance";
inline constexpr std::string_view kFocusTarget = "tavren::focus";
inline constexpr std::string_view kRegisterTarget = "tavren::register";
inline constexpr std::string_view kAppTarget = "tavren::app";
// The launcher's trust of deployment roots.
inline constexpr std::string_view kTrustTarget = "tavren::trust";
inline constexpr std::string_view kMediaPipelineTarget = "vesk_media::pipeline";
// Hole punching and the handshake over the punched path.
inline constexpr std::string_view kMediaPunchTarget = "vesk_media::punch";
inline constexpr std::string_view kMediaAudioTarget = "vesk_media::audio";
inline constexpr std::string_view kFileTransferTarget = "vesk_media::file_transfer";
// The clipboard lane; the clipboard backends.
inline constexpr std::string_view kMediaLanesTarget = "vesk_media::lanes";
inline constexpr std::string_view kClipboardTarget = "vesk_clipboard";
inline constexpr std::string_view kClipboardBackendTarget = "vesk_clipboard::windows";
inline constexpr std::string_view kClientAudioOutTarget = "vesk_client::audio_out";
// The H.264 and HEVC decoder and its readback.
inline constexpr std::string_view kH264Target = "vesk_client::h264";
// The window presenter: GPU, surface, uploads and imports.
inline constexpr std::string_view kPresentTarget = "vesk_client::present";

}  // namespace tavren::log
