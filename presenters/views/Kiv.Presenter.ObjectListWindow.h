// The object list of the product's dialogs (scan errors, path errors) on the result-list
// presenter: installed once at start-up, it replaces the plain list those dialogs fall back on.
#pragma once

namespace kiv {

void RegisterObjectListWindow();

// Object names of the list menu's "Copy to Clipboard" and "Save..." entries.
inline constexpr const char* CopyToClipboardName = "ObjectListCopyToClipboard";
inline constexpr const char* SaveListName = "ObjectListSave";

} // namespace kiv
