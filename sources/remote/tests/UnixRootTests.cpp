// The root of a "/"-separated store: its path never carries the URL's credentials, it is a
// top-level root only at the store's top, and it compares paths as the store does.
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(UnixRoot, TakesTheURLWithoutCredentialsAndKnowsTheStoresTop) {
  struct TCase {
    std::string Path;
    std::string RootPath;
    bool TopLevel;
  };
  const std::vector<TCase> cases = {
      {"ssh://anna:s3cret@host.example/", "ssh://host.example/", true},
      {"ssh://anna@host.example", "ssh://host.example", true},
      {"ssh://anna:s3cret@host.example:2222/home/anna/", "ssh://host.example:2222/home/anna/", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    auto root = Make<TCustomUnixRoot>(nullptr, nullptr, c.Path);
    EXPECT_EQ(root->GetPath(), c.RootPath);
    EXPECT_EQ(root->GetPath().find("s3cret"), std::string::npos);
    EXPECT_EQ(root->GetPathDelimiter(), "/");
    EXPECT_TRUE(root->GetState().Contains(TRootState::rsUnixPaths));
    EXPECT_EQ(root->GetState().Contains(TRootState::rsIsTopLevel), c.TopLevel);
    EXPECT_EQ(root->GetPathComparer(), TUnixRootComparer::Instance());
    root->Dispose();
  }
}

} // namespace
} // namespace kiv
