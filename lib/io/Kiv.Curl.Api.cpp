/*
 * Fills one table of libcurl function pointers from the shared library on the first call and runs
 * the library's global setup. Later calls only hand out the same table, or nullptr if either step
 * failed.
 */
#include "lib/io/Kiv.Curl.Api.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.SharedLibrary.h"

#include <string>

namespace kiv {

const TCurlApi* LoadCurlApi() {
  static TCurlApi api{};
  // A function-local static is initialised exactly once, even when threads arrive together. A
  // failure is kept too: later calls return nullptr without another try.
  static const bool loaded = [] {
    std::string error = LoadEntryPoints(
        "libcurl.so.4", {EntryPoint(api.GlobalInit, "curl_global_init"), EntryPoint(api.EasyInit, "curl_easy_init"),
                         EntryPoint(api.EasyCleanup, "curl_easy_cleanup"), EntryPoint(api.EasySetopt, "curl_easy_setopt"),
                         EntryPoint(api.EasyGetinfo, "curl_easy_getinfo"), EntryPoint(api.EasyPerform, "curl_easy_perform"),
                         EntryPoint(api.EasyStrerror, "curl_easy_strerror"),
                         EntryPoint(api.SlistAppend, "curl_slist_append"),
                         EntryPoint(api.SlistFreeAll, "curl_slist_free_all")});
    if (!error.empty()) {
      TDebug::Log("The network library cannot be used: " + error);
      return false;
    }
    // Not thread-safe in the library: done here, once, before any handle exists.
    return api.GlobalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  return loaded ? &api : nullptr;
}

} // namespace kiv
