// Feeds arbitrary bytes to the strict reader: skipping any value and decoding a record
// with a nested choice must end in a value or an error, never a crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace {

using namespace tavren::json;

// A field's position here is the index read_field switches on, so reordering the entries means
// renumbering its cases.
constexpr std::array kFields{Field{"name"}, Field{"count", Absent::Default},
                             Field{"kind", Absent::None}, Field{"items", Absent::Default}};
constexpr RecordShape kShape{"struct Fuzz", kFields};
constexpr std::array kKinds{Variant{"Plain"}, Variant{"Sized", VariantKind::Value},
                            Variant{"Nested", VariantKind::Record}};

// Declared ahead because read_field and read_fuzz call each other.
tavren::Status read_fuzz(Reader& r, int depth);

tavren::Status read_field(Reader& r, std::size_t index, int depth) {
  switch (index) {
    case 0: {
      std::string name;
      return read_into(r, name);
    }
    case 1: {
      std::uint16_t count = 0;
      return read_into(r, count);
    }
    case 2: {
      // Null is consumed before read_choice, which is given only the three named variants.
      if (r.next_is_null()) return r.read_null();
      TAVREN_RETURN_IF_ERROR(read_choice(r, kKinds, [&](std::size_t variant) -> tavren::Status {
        if (variant == 1) {
          std::uint64_t size = 0;
          return read_into(r, size);
        }
        // The outermost record has depth 0 and nesting goes on while depth is below 4, so records
        // are decoded at depths 0 to 4 and a deeper one is skipped as a plain value. This bounds
        // the recursion through read_fuzz whatever the input.
        return depth < 4 ? read_fuzz(r, depth + 1) : r.skip_value();
      }));
      return tavren::success();
    }
    // Index 3, the list, whose elements may be any value since each is just skipped.
    default:
      return read_list(r, [&] { return r.skip_value(); });
  }
}

tavren::Status read_fuzz(Reader& r, int depth) {
  return read_record(r, kShape, [&](std::size_t i) { return read_field(r, i, depth); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Reader skipper(text);
  // The end of the text is checked only after a value was skipped; the record pass below starts
  // over from the same text.
  if (skipper.skip_value()) (void)skipper.finish();
  (void)read_document(text, [](Reader& r) { return read_fuzz(r, 0); });
  return 0;
}
