// The entry points of libsmbclient the program calls, taken from the library when the first
// context is made. Linked, the library and the Samba libraries below it (over a hundred) cost
// every start of the program some 30 ms, shares or not.
#pragma once

#include <libsmbclient.h>

namespace kiv {

struct TSmbClientApi {
  decltype(&::smbc_new_context) smbc_new_context;
  decltype(&::smbc_init_context) smbc_init_context;
  decltype(&::smbc_free_context) smbc_free_context;
  decltype(&::smbc_getOptionUserData) smbc_getOptionUserData;
  decltype(&::smbc_setOptionUserData) smbc_setOptionUserData;
  decltype(&::smbc_setFunctionAuthDataWithContext) smbc_setFunctionAuthDataWithContext;
  decltype(&::smbc_setOptionNoAutoAnonymousLogin) smbc_setOptionNoAutoAnonymousLogin;
  decltype(&::smbc_setOptionUseKerberos) smbc_setOptionUseKerberos;
  decltype(&::smbc_setOptionFallbackAfterKerberos) smbc_setOptionFallbackAfterKerberos;
  decltype(&::smbc_setTimeout) smbc_setTimeout;
  decltype(&::smbc_setPort) smbc_setPort;
  decltype(&::smbc_getFunctionOpendir) smbc_getFunctionOpendir;
  decltype(&::smbc_getFunctionClosedir) smbc_getFunctionClosedir;
  decltype(&::smbc_getFunctionReaddir) smbc_getFunctionReaddir;
  decltype(&::smbc_getFunctionReaddirPlus2) smbc_getFunctionReaddirPlus2;
  // Writing into shares.
  decltype(&::smbc_getFunctionOpen) smbc_getFunctionOpen;
  decltype(&::smbc_getFunctionWrite) smbc_getFunctionWrite;
  decltype(&::smbc_getFunctionClose) smbc_getFunctionClose;
  decltype(&::smbc_getFunctionMkdir) smbc_getFunctionMkdir;
  decltype(&::smbc_getFunctionRename) smbc_getFunctionRename;
  decltype(&::smbc_getFunctionUnlink) smbc_getFunctionUnlink;
  decltype(&::smbc_getFunctionStat) smbc_getFunctionStat;
};

// The library's entry points; nullptr when it cannot be loaded (the reason is logged once).
const TSmbClientApi* LoadSmbClientApi();
// Only where a context exists: the library is loaded then.
inline const TSmbClientApi& Smb() { return *LoadSmbClientApi(); }

} // namespace kiv
