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
// The bounded controller's window report; it has always sat outside vesk_quic.
inline constexpr std::string_view kLinkTarget = "vesk::link";
inline constexpr std::string_view kBrokerTarget = "vesk_brokerd";
// Video decoding: the software decoders, and the viewer's decoder choice.
inline constexpr std::string_view kAv1Target = "vesk_media::av1";
inline constexpr std::string_view kVp8Target = "vesk_media::vp8";
inline constexpr std::string_view kJpegTarget = "vesk_media::jpeg";
inline constexpr std::string_view kClientTarget = "vesk_client";
// The H.264 and HEVC decoder and its readback.
inline constexpr std::string_view kH264Target = "vesk_client::h264";

}  // namespace tavren::log
