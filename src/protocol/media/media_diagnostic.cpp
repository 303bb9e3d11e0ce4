#include "protocol/media/media_diagnostic.hpp"

#include "protocol/overloaded.hpp"

namespace tavren::protocol {

// Written out: the JSON variant prints its error's position in a form of its own.
void append_diagnostic(std::string& out, const FrameError& error) {
  std::visit(Overloaded{
                 [&](const FrameError::TooLarge& e) { append_wrapped(out, "TooLarge", e.length); },
                 [&](const FrameError::Json& e) {
                   out += "Json(Error(";
                   append_quoted(out, e.message);
                   fmt::format_to(std::back_inserter(out), ", line: {}, column: {}))", e.line,
                                  e.column);
                 },
             },
             error.error);
}

// Written out: only the extra button carries a value beside its kind.
void append_diagnostic(std::string& out, const MouseButton& button) {
  if (button.kind == MouseButton::Kind::Extra) return append_wrapped(out, "Extra", button.extra);
  out += enumerator_name(button.kind);
}

}  // namespace tavren::protocol
