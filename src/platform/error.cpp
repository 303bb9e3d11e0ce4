#include "platform/error.hpp"

namespace tavren {

std::vector<std::string> Error::chain() const {
  std::vector<std::string> texts;
  texts.reserve(links_.size());
  for (auto it = links_.rbegin(); it != links_.rend(); ++it)
    texts.push_back(it->text);
  return texts;
}

std::vector<std::string> Error::causes() const {
  std::vector<std::string> texts = chain();
  texts.erase(texts.begin());
  return texts;
}

std::string Error::full() const {
  std::string joined;
  for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
    if (!joined.empty() || it != links_.rbegin()) joined += ": ";
    joined += it->text;
  }
  return joined;
}

}  // namespace tavren
