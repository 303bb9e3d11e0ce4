// Feeds arbitrary bytes to the strict reader: skipping any value and decoding a record
// with a nested choice must end in a value or an error, never a crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/reader.hpp"
#include "json/record.hpp"

namespace {

using namespace tavren::json;

constexpr std::array kFields{Field{"name"}, Field{"count", Absent::Default},
                             Field{"kind", Absent::None}, Field{"items", Absent::Default}};
constexpr RecordShape kShape{"struct Fuzz", kFields};
constexpr std::array kKinds{Variant{"Plain"}, Variant{"Sized", VariantKind::Value},
                            Variant{"Nested", VariantKind::Record}};

tavren::Status read_fuzz(Reader& r, int depth);

tavren::Status read_field(Reader& r, std::size_t index, int depth) {
  switch (index) {
    case 0: {
      auto v = r.read_string();
      return v ? tavren::success() : tavren::Status(std::move(v).error());
    }
    case 1: {
      auto v = r.read_u16();
      return v ? tavren::success() : tavren::Status(std::move(v).error());
    }
    case 2: {
      if (r.next_is_null()) return r.read_null();
      auto v = read_choice(r, kKinds, [&](std::size_t variant) -> tavren::Status {
        if (variant == 1) {
          auto n = r.read_u64();
          return n ? tavren::success() : tavren::Status(std::move(n).error());
        }
        return depth < 4 ? read_fuzz(r, depth + 1) : r.skip_value();
      });
      return v ? tavren::success() : tavren::Status(std::move(v).error());
    }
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
  if (skipper.skip_value()) (void)skipper.finish();
  (void)read_document(text, [](Reader& r) { return read_fuzz(r, 0); });
  return 0;
}
