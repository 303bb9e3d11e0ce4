/*
 * Holds the usage texts of three client subcommands as compile-time constants. Adjacent literals
 * join without a separator, so a piece that ends between words needs its own trailing space.
 */
#pragma once

#include <string_view>

namespace tavren::client {

inline constexpr std::string_view kConnectUsage =
    "usage: tavren-client [--codec <h264|av1|mjpeg|rle>] [--max-fps <n>] [--max-monitors <n>] "
    "[--present vsync|immediate] [--mute-unfocused true|false] connect <broker_addr> <tenant> "
    "<credential> <desktop>";
inline constexpr std::string_view kOpenUsage =
    "usage: tavren-client [--codec <h264|av1|mjpeg|rle>] open <path-to.tavren-file | "
    "tavren://connect/...>";
inline constexpr std::string_view kCaptureUsage =
    "usage: tavren-client capture <broker_addr> <tenant> <credential> <desktop> <out.png>";

}  // namespace tavren::client
