/*
 * Rewrites and reads an error's chain of links, walking from the newest link back to the first
 * hidden one.
 */
#include "platform/error.hpp"

namespace tavren {

Error& Error::fold(std::string outer, std::string_view end) & {
  // Joins the chain before reword clears the texts it is made of.
  std::string text = std::move(outer) + ": " + full();
  text += end;
  return reword(std::move(text));
}

Error& Error::reword(std::string text) & {
  // Only the texts go; the details stay for find(). Hiding every older link lets the readers stop
  // at the first hidden one.
  for (Link& link : links_) {
    link.shown = false;
    link.text.clear();
  }
  links_.push_back(Link{std::move(text)});
  return *this;
}

std::vector<std::string> Error::chain() const {
  std::vector<std::string> texts;
  texts.reserve(links_.size());
  for (auto it = links_.rbegin(); it != links_.rend() && it->shown; ++it)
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
  for (auto it = links_.rbegin(); it != links_.rend() && it->shown; ++it) {
    if (it != links_.rbegin()) joined += ": ";
    joined += it->text;
  }
  return joined;
}

}  // namespace tavren
