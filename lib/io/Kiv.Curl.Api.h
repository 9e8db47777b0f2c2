// The entry points of libcurl the program calls, taken from the library on first use: linked,
// it and the libraries below it (some twenty) cost every start of the program about 10 ms,
// though only downloads and mail use it.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace kiv {

struct TCurlApi {
  decltype(&::curl_global_init) GlobalInit;
  decltype(&::curl_easy_init) EasyInit;
  decltype(&::curl_easy_cleanup) EasyCleanup;
  decltype(&::curl_easy_setopt) EasySetopt;
  decltype(&::curl_easy_getinfo) EasyGetinfo;
  decltype(&::curl_easy_perform) EasyPerform;
  decltype(&::curl_easy_strerror) EasyStrerror;
  decltype(&::curl_slist_append) SlistAppend;
  decltype(&::curl_slist_free_all) SlistFreeAll;
};

// The library's entry points, loaded and globally initialised once; nullptr when it cannot be
// loaded (the reason is logged once).
const TCurlApi* LoadCurlApi();
// Only after LoadCurlApi succeeded.
inline const TCurlApi& Curl() { return *LoadCurlApi(); }

struct TCurlEasyCleanup {
  void operator()(CURL* pCurl) const noexcept { Curl().EasyCleanup(pCurl); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlEasyCleanup>;

struct TCurlSlistFree {
  void operator()(curl_slist* pList) const noexcept { Curl().SlistFreeAll(pList); }
};
using TCurlList = std::unique_ptr<curl_slist, TCurlSlistFree>;

} // namespace kiv
