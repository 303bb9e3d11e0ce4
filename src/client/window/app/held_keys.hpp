#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavren::client {

// The scan codes a window sent pressed and not yet released, each once, in the order pressed.
class HeldKeys {
 public:
  void note(uint32_t scan_code, bool pressed) {
    if (!pressed) {
      forget(scan_code);
    } else if (std::find(codes_.begin(), codes_.end(), scan_code) == codes_.end()) {
      codes_.push_back(scan_code);
    }
  }
  void forget(uint32_t scan_code) { std::erase(codes_, scan_code); }
  // Every held key, forgotten here: the caller releases them.
  std::vector<uint32_t> take_all() { return std::exchange(codes_, {}); }

 private:
  std::vector<uint32_t> codes_;
};

}  // namespace tavren::client
