#include "platform/processors.hpp"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace tavren::platform {

unsigned usable_processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The mask covers the process's processor group only, which is where its threads start.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace tavren::platform
