/*
 * Ties libcurl's easy handles and header lists to unique_ptr, so they are freed on early returns
 * too; null pointers are skipped.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace tavren::desktop::portal {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

}  // namespace tavren::desktop::portal
