#pragma once

#include <memory>
#include <string>

namespace tavren::client::testing {

// A program that takes the X clipboard and then never answers a request for it, as a hung
// application does; it lets go when it goes.
class HungClipboardOwner {
 public:
  HungClipboardOwner();
  HungClipboardOwner(const HungClipboardOwner&) = delete;
  HungClipboardOwner& operator=(const HungClipboardOwner&) = delete;
  // False when the display cannot be opened.
  bool take(const std::string& display);
  ~HungClipboardOwner();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace tavren::client::testing
