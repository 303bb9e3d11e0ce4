#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace tavren {

// A context that reads as one text with its cause (see Error::fold).
struct Folded {
  std::string outer;
  std::string end = {};  // the initializer lets Folded{"outer"} leave it out without a warning
};

// An error value with a chain of context. The chain is stored innermost first; shown,
// it reads outermost first. Each link may carry a typed detail so that callers can
// recognise an error by its kind however much context was added on top.
class Error {
 public:
  explicit Error(std::string message) { links_.push_back(Link{std::move(message)}); }

  template <typename Detail>
  static Error with(Detail detail, std::string message) {
    Error error{std::move(message)};
    error.links_.back().detail = std::make_shared<const Detail>(std::move(detail));
    error.links_.back().type = typeid(Detail);
    return error;
  }

  // Adds an outer context text.
  Error& context(std::string outer) & {
    links_.push_back(Link{std::move(outer)});
    return *this;
  }
  Error&& context(std::string outer) && { return std::move(context(std::move(outer))); }
  Error& context(Folded folded) & { return fold(std::move(folded.outer), folded.end); }
  Error&& context(Folded folded) && { return std::move(context(std::move(folded))); }

  // Adds an outer text that takes the whole chain into one sentence: `outer`, ": ", the
  // full chain and `end`, with no causes below it, for a cause that is part of what a
  // person reads. The typed details below stay findable.
  Error& fold(std::string outer, std::string_view end = {}) &;
  Error&& fold(std::string outer, std::string_view end = {}) && {
    return std::move(fold(std::move(outer), end));
  }

  // Replaces every text shown by one sentence, for a cause told in other words; the typed
  // details below stay findable. flatten() keeps the words: the chain as full() reads it.
  Error& reword(std::string text) &;
  Error&& reword(std::string text) && { return std::move(reword(std::move(text))); }
  template <typename Detail>
  Error&& reword_with(Detail detail, std::string text) && {
    reword(std::move(text));
    links_.back().detail = std::make_shared<const Detail>(std::move(detail));
    links_.back().type = typeid(Detail);
    return std::move(*this);
  }
  Error&& flatten() && { return std::move(reword(full())); }

  template <typename Detail>
  Error& context_with(Detail detail, std::string outer) & {
    links_.push_back(
        Link{std::move(outer), std::make_shared<const Detail>(std::move(detail)), typeid(Detail)});
    return *this;
  }
  template <typename Detail>
  Error&& context_with(Detail detail, std::string outer) && {
    return std::move(context_with(std::move(detail), std::move(outer)));
  }

  // The outermost text: what "Error: " shows.
  const std::string& message() const { return links_.back().text; }
  // The texts below the outermost one, outermost first: what "Caused by:" lists.
  std::vector<std::string> causes() const;
  // Every text, outermost first.
  std::vector<std::string> chain() const;
  // The chain joined by ": ", outermost first.
  std::string full() const;

  // The outermost detail of this type anywhere in the chain, or null.
  template <typename Detail>
  const Detail* find() const {
    for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
      if (it->detail && it->type == std::type_index(typeid(Detail))) {
        return static_cast<const Detail*>(it->detail.get());
      }
    }
    return nullptr;
  }
  template <typename Detail>
  bool is() const {
    return find<Detail>() != nullptr;
  }

 private:
  struct Link {
    explicit Link(std::string t) : text(std::move(t)) {}
    Link(std::string t, std::shared_ptr<const void> d, std::type_index ty)
        : text(std::move(t)), detail(std::move(d)), type(ty) {}
    std::string text;
    std::shared_ptr<const void> detail;
    std::type_index type = typeid(void);
    bool shown = true;  // false once folded into an outer link's text
  };
  std::vector<Link> links_;  // innermost first
};

// A value or an error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  // Only where the value cannot itself be tested: `if (!count)` on a Result<bool>,
  // a number or an optional would read as a test of the value.
  explicit operator bool() const requires(!std::is_constructible_v<bool, T>) { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  // Adds context to a failure; a success passes through.
  Result context(std::string outer) && {
    if (!ok()) std::get<1>(state_).context(std::move(outer));
    return std::move(*this);
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}
  Result(const Result& other)
      : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
  Result(Result&&) noexcept = default;
  Result& operator=(Result other) noexcept {
    error_ = std::move(other.error_);
    return *this;
  }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(!ok());
    return *error_;
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*error_);
  }
  Result context(std::string outer) && {
    if (error_) error_->context(std::move(outer));
    return std::move(*this);
  }

 private:
  std::unique_ptr<Error> error_;
};

using Status = Result<void>;

inline Status success() {
  return {};
}

}  // namespace tavren

// Propagation. Each evaluates `expr` once into a named local (g++ 12 can destroy a
// temporary inside a co_await twice), then hands a failure to the caller, with the
// optional context (a text, or a `Folded`) added on top; the context is built only on
// failure.
#define TAVREN_CONCAT_INNER_(a, b) a##b
#define TAVREN_CONCAT_(a, b) TAVREN_CONCAT_INNER_(a, b)

#define TAVREN_RETURN_IF_ERROR_IMPL_(tmp, ret, expr, ...)                        \
  do {                                                                           \
    auto tmp = (expr);                                                           \
    if (!tmp.ok()) ret std::move(tmp).error() __VA_OPT__(.context(__VA_ARGS__)); \
  } while (false)

#define TAVREN_ASSIGN_OR_RETURN_IMPL_(tmp, ret, lhs, expr, ...)                \
  auto tmp = (expr);                                                           \
  if (!tmp.ok()) ret std::move(tmp).error() __VA_OPT__(.context(__VA_ARGS__)); \
  lhs = std::move(tmp).value()

// Returns the error of a failed `expr` (a Result or a Status): TAVREN_RETURN_IF_ERROR(expr)
// or TAVREN_RETURN_IF_ERROR(expr, context).
#define TAVREN_RETURN_IF_ERROR(...) \
  TAVREN_RETURN_IF_ERROR_IMPL_(TAVREN_CONCAT_(tavren_status_, __LINE__), return, __VA_ARGS__)
// Declares or assigns `lhs` from the value of `expr`, or returns its error:
// TAVREN_ASSIGN_OR_RETURN(lhs, expr) or TAVREN_ASSIGN_OR_RETURN(lhs, expr, context).
#define TAVREN_ASSIGN_OR_RETURN(...) \
  TAVREN_ASSIGN_OR_RETURN_IMPL_(TAVREN_CONCAT_(tavren_result_, __LINE__), return, __VA_ARGS__)
// The same inside a coroutine; `expr` may be a co_await expression.
#define TAVREN_CO_RETURN_IF_ERROR(...) \
  TAVREN_RETURN_IF_ERROR_IMPL_(TAVREN_CONCAT_(tavren_status_, __LINE__), co_return, __VA_ARGS__)
#define TAVREN_CO_ASSIGN_OR_RETURN(...) \
  TAVREN_ASSIGN_OR_RETURN_IMPL_(TAVREN_CONCAT_(tavren_result_, __LINE__), co_return, __VA_ARGS__)
