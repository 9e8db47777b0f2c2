// One listing of everything below a scanned folder of a store that lists by name prefix, shared by
// the enumerators of one walk: each folder's enumerator takes its own items out, so that a walk
// asks the store once (page by page) and no folder is listed twice.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

template <class TEntry>
struct TWalkListing {
  std::mutex Lock;
  // The items of every folder, by the folder's name prefix.
  std::unordered_map<std::string, std::vector<TEntry>> Folders;
  // A sub-folder took its items: the listing serves no other walk.
  bool Walked = false;

  // A sub-folder's items, taken out.
  std::vector<TEntry> TakeFolder(const std::string& pFolder) {
    std::lock_guard lock(Lock);
    Walked = true;
    std::vector<TEntry> entries;
    if (auto found = Folders.find(pFolder); found != Folders.end()) {
      entries = std::move(found->second);
      Folders.erase(found);
    }
    return entries;
  }
  // The walk's own folder's items, left in place for a walk that takes the listing over.
  std::vector<TEntry> TopFolder(const std::string& pFolder) {
    std::lock_guard lock(Lock);
    return Folders[pFolder];
  }
};

// The last listing of a root's walks: a walk that starts right after one that went no deeper than
// its own folder (the count of the top folders before a scan) takes it instead of asking again.
template <class TEntry>
struct TWalkListingCache {
  using TListing = TWalkListing<TEntry>;
  std::mutex Lock;
  std::shared_ptr<TListing> Listing;
  std::string Path;
  std::chrono::steady_clock::time_point Made;

  // The listing of pPath made under 30 s ago that no walk went into; the cache lets go of it.
  std::shared_ptr<TListing> TakeFresh(const std::string& pPath) {
    std::lock_guard lock(Lock);
    std::shared_ptr<TListing> listing;
    if (Listing && Path == pPath && std::chrono::steady_clock::now() - Made < std::chrono::seconds(30)) {
      std::lock_guard listingLock(Listing->Lock);
      if (!Listing->Walked) listing = Listing;
    }
    Listing.reset();
    return listing;
  }
  void Keep(const std::shared_ptr<TListing>& pListing, const std::string& pPath) {
    std::lock_guard lock(Lock);
    Listing = pListing;
    Path = pPath;
    Made = std::chrono::steady_clock::now();
  }
  // Walked into, the listing is its walk's alone.
  void Forget(const std::shared_ptr<TListing>& pListing) {
    std::lock_guard lock(Lock);
    if (Listing == pListing) Listing.reset();
  }
};

} // namespace kiv
