// Presenter identifiers: the fixed GUIDs of every view with their keys (command lines, logs) and
// captions, and the ordered identifier list TPresenterIDs.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

using TPresenterID = TGUID;
using TPresenterIDs = std::vector<TPresenterID>;

class TPresenterIDHelper {
public:
  TPresenterIDHelper() = delete;

  // The identifiers of the table, in table order (38 entries).
  static const std::vector<TPresenterID>& KnownIDs();

  // ENotImplemented "<braced id> is no known TPresenterID" for identifiers without a caption.
  static std::string GetCaption(const TPresenterID& pID);
  // GUIDToIdentifier for identifiers without a key.
  static std::string ToKey(const TPresenterID& pID);
  // Keys ignoring case (they win), then braced GUID text; false and the empty GUID otherwise.
  static bool TryParseKey(std::string_view pText, TPresenterID& pID);

  static std::string GUIDToStr(const TGUID& pID);
  // EConvertError for text that is not a braced GUID.
  static TGUID StrToGUID(std::string_view pText);
  // Without braces, "_" for "-".
  static std::string GUIDToIdentifier(const TGUID& pID);
  // EOSError when the system has no randomness to give.
  static TGUID NewGUID();
};

class TPresenterIDsHelper {
public:
  TPresenterIDsHelper() = delete;
  static bool Contains(const TPresenterIDs& pIDs, const TPresenterID& pID);
  // True for an empty pOther.
  static bool ContainsAll(const TPresenterIDs& pIDs, const TPresenterIDs& pOther);
  // False for an empty pOther.
  static bool ContainsAny(const TPresenterIDs& pIDs, const TPresenterIDs& pOther);
  // Unless already contained.
  static void Add(TPresenterIDs& pIDs, const TPresenterID& pID);
  // Every occurrence.
  static void Remove(TPresenterIDs& pIDs, const TPresenterID& pID);
  static TPresenterIDs Intersect(const TPresenterIDs& pIDs, const TPresenterIDs& pOther);
  static TPresenterIDs Subtract(const TPresenterIDs& pIDs, const TPresenterIDs& pOther);
};

} // namespace kiv
