/*
 * Reads and writes string values and deletes key trees under HKEY_CURRENT_USER, and tells the
 * shell when file associations have changed. Text comes in narrow, is widened for the system
 * calls, and is narrowed again on reading. The registry object holds no state: each call names its
 * key afresh, and system codes go back through registry_error.
 */
#include <windows.h>
// After windows.h, whose types it uses.
#include <shlobj.h>

#include "platform/files.hpp"
#include "platform/registry.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

// A key opened or created here; closed when it goes.
class OpenKey {
 public:
  OpenKey() = default;
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// No name stays no name, which later becomes a null pointer and so means the key's default value.
std::optional<std::wstring> wide_name(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  return win32::to_wide(*name);
}

// HKEY_CURRENT_USER itself, through the calls the Windows build makes.
class WindowsRegistry final : public Registry {
 public:
  Status set_string(std::string_view key, std::optional<std::string_view> name,
                    std::string_view data) override {
    const std::wstring wide_key = win32::to_wide(key);
    const std::wstring wide_data = win32::to_wide(data);
    const auto value_name = wide_name(name);
    // The value holds its terminating null, and its length counts it.
    if (wide_data.size() >= (DWORD{1} << 31) / sizeof(wchar_t) - 1) {
      // With two-byte characters the longest text let through is 1073741822 characters, or
      // 2147483646 bytes with its null.
      return registry_error(kRegistryBadArgument);
    }
    OpenKey opened;
    // Opens the key if it exists and creates it, with missing parents, if not.
    if (const LONG code = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide_key.c_str(), 0, nullptr, 0,
                                            KEY_SET_VALUE, nullptr, opened.out(), nullptr);
        code != ERROR_SUCCESS) {
      return registry_error(static_cast<int>(code));
    }
    // "abc" is stored as 8 bytes: three characters and the null, two bytes each.
    const auto bytes = static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t));
    if (const LONG code =
            ::RegSetValueExW(opened.get(), value_name ? value_name->c_str() : nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(wide_data.c_str()), bytes);
        code != ERROR_SUCCESS) {
      return registry_error(static_cast<int>(code));
    }
    return success();
  }

  Result<std::string> get_string(std::string_view key,
                                 std::optional<std::string_view> name) override {
    const std::wstring wide_key = win32::to_wide(key);
    const auto value_name = wide_name(name);
    const wchar_t* value = value_name ? value_name->c_str() : nullptr;
    // The value may grow between asking for its size and reading it.
    for (;;) {
      DWORD bytes = 0;
      LONG code = ::RegGetValueW(HKEY_CURRENT_USER, wide_key.c_str(), value, RRF_RT_REG_SZ, nullptr,
                                 nullptr, &bytes);
      if (code != ERROR_SUCCESS) return registry_error(static_cast<int>(code));
      std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
      bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      code = ::RegGetValueW(HKEY_CURRENT_USER, wide_key.c_str(), value, RRF_RT_REG_SZ, nullptr,
                            data.data(), &bytes);
      if (code == ERROR_MORE_DATA) continue;
      if (code != ERROR_SUCCESS) return registry_error(static_cast<int>(code));
      // The count read includes the terminator: 8 bytes give 4 characters, and the loop trims that
      // to "abc". Nulls inside the text stay.
      data.resize(bytes / sizeof(wchar_t));
      while (!data.empty() && data.back() == L'\0')
        data.pop_back();
      return utf8_lossy(win32::from_wide(data));
    }
  }

  // Removes the key itself with all its values and subkeys; a key that is not there comes back as
  // an error.
  Status delete_tree(std::string_view key) override {
    const std::wstring wide_key = win32::to_wide(key);
    if (const LONG code = ::RegDeleteTreeW(HKEY_CURRENT_USER, wide_key.c_str());
        code != ERROR_SUCCESS) {
      return registry_error(static_cast<int>(code));
    }
    return success();
  }
};

}  // namespace

// The system's own message for the code.
std::string registry_error_text(int code) {
  return os_error_text(code);
}

// Built on first use and shared by later callers for the rest of the run.
Registry& user_registry() {
  static WindowsRegistry registry;
  return registry;
}

// The event names no item, so both item pointers are null.
void notify_associations_changed() {
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace tavren::platform
