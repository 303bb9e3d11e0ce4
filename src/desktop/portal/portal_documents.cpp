/*
 * Turns the JSON text of a portal's answers into the structs the portal code works with. Each kind
 * of document has a constant table of field names, and its reader passes a lambda that receives
 * the position of a field in that table and stores the value in the matching struct member. A
 * table and its lambda therefore have to keep the same order. The public functions fill a local
 * result and return it only after the whole body was read without error, so a half-filled answer
 * never leaves here.
 */
#include "desktop/portal/portal_documents.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace tavren::desktop::portal {
namespace {

using json::Absent;
using json::Field;
using json::Reader;

// Fields marked Absent::None go to json::read_optional below and may be left out; the unmarked
// ones have to be present. The order here decides which case in read_token_document gets a value.
constexpr std::array kTokenFields{Field{"access_token"},
                                  Field{"tenant"},
                                  Field{"subject"},
                                  Field{"expires_in", Absent::None},
                                  Field{"expires_at_unix_ms"},
                                  Field{"sign_in_ends_in", Absent::None}};
constexpr json::RecordShape kTokenShape{"struct TokenAnswer", kTokenFields};

constexpr std::array kErrorFields{Field{"error_description", Absent::None},
                                  Field{"description", Absent::None}};
constexpr json::RecordShape kErrorShape{"struct ErrorAnswer", kErrorFields};

constexpr std::array kHostsFields{Field{"hosts"}};
constexpr json::RecordShape kHostsShape{"struct HostsAnswer", kHostsFields};

constexpr std::array kDesktopFields{Field{"host"},         Field{"former_id", Absent::None},
                                    Field{"display_name"}, Field{"backend"},
                                    Field{"online"},       Field{"session", Absent::None}};
constexpr json::RecordShape kDesktopShape{"struct Desktop", kDesktopFields};

// Absent::Default goes with plain members read by json::read_into: {"yours":true} is enough, and
// leaves `how` empty and `connecting` false.
constexpr std::array kInUseFields{Field{"yours"}, Field{"how", Absent::Default},
                                  Field{"connecting", Absent::Default}};
constexpr json::RecordShape kInUseShape{"struct InUse", kInUseFields};

constexpr std::array kConnectFields{Field{"vesk_uri", Absent::None},
                                    Field{"dcv_uri", Absent::None}};
constexpr json::RecordShape kConnectShape{"struct ConnectAnswer", kConnectFields};

Status read_in_use(Reader& reader, InUse& in_use) {
  return json::read_record(reader, kInUseShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::read_into(reader, in_use.yours);
      case 1:
        return json::read_into(reader, in_use.how);
      // Position 2, the last one in the table. A field appended to kInUseFields would also land
      // here until it gets a case of its own.
      default:
        return json::read_into(reader, in_use.connecting);
    }
  });
}

Status read_desktop(Reader& reader, Desktop& desktop) {
  return json::read_record(reader, kDesktopShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::read_into(reader, desktop.host);
      case 1:
        return json::read_optional(reader, desktop.former_id);
      case 2:
        return json::read_into(reader, desktop.display_name);
      case 3:
        return json::read_into(reader, desktop.backend);
      case 4:
        return json::read_into(reader, desktop.online);
      default:
        // The session is a nested object, read by read_in_use. An error inside it fails the
        // desktop, not just its session.
        return json::read_optional(reader, desktop.session, read_in_use);
    }
  });
}

}  // namespace

Result<TokenAnswer> read_token_document(std::string_view body) {
  TokenAnswer answer;
  TAVREN_RETURN_IF_ERROR(json::read_document(body, [&](Reader& reader) {
    return json::read_record(reader, kTokenShape, [&](std::size_t field) -> Status {
      switch (field) {
        case 0:
          return json::read_into(reader, answer.access_token);
        case 1:
          return json::read_into(reader, answer.tenant);
        case 2:
          return json::read_into(reader, answer.subject);
        case 3:
          return json::read_optional(reader, answer.expires_in);
        case 4:
          return json::read_into(reader, answer.expires_at_unix_ms);
        // Position 5, sign_in_ends_in. Both lifetimes of the token are handed on as they came;
        // choosing between expires_in and expires_at_unix_ms is left to the caller.
        default:
          return json::read_optional(reader, answer.sign_in_ends_in);
      }
    });
  }));
  return answer;
}

// Both members are optional, so {} is a success with neither text set. A caller has to be ready
// for that as well as for a failure, which is what a body that is not JSON gives.
Result<ErrorAnswer> read_error_document(std::string_view body) {
  ErrorAnswer answer;
  TAVREN_RETURN_IF_ERROR(json::read_document(body, [&](Reader& reader) {
    return json::read_record(reader, kErrorShape, [&](std::size_t field) -> Status {
      if (field == 0) return json::read_optional(reader, answer.error_description);
      return json::read_optional(reader, answer.description);
    });
  }));
  return answer;
}

Result<std::vector<Desktop>> read_hosts_document(std::string_view body) {
  std::vector<Desktop> hosts;
  TAVREN_RETURN_IF_ERROR(json::read_document(body, [&](Reader& reader) {
    // The position is ignored because kHostsShape has a single field; a second one would need a
    // switch here.
    return json::read_record(reader, kHostsShape, [&](std::size_t) -> Status {
      return json::read_list(reader, [&]() -> Status {
        // A fresh Desktop for each element keeps an optional member of one entry from showing up
        // in the next. The first element that cannot be read fails the whole document, and the
        // desktops read before it are dropped.
        Desktop desktop;
        TAVREN_RETURN_IF_ERROR(read_desktop(reader, desktop));
        hosts.push_back(std::move(desktop));
        return success();
      });
    });
  }));
  return hosts;
}

Result<ConnectAnswer> read_connect_document(std::string_view body) {
  ConnectAnswer answer;
  TAVREN_RETURN_IF_ERROR(json::read_document(body, [&](Reader& reader) {
    return json::read_record(reader, kConnectShape, [&](std::size_t field) -> Status {
      if (field == 0) return json::read_optional(reader, answer.vesk_uri);
      return json::read_optional(reader, answer.dcv_uri);
    });
  }));
  return answer;
}

}  // namespace tavren::desktop::portal
