#include "testsupport/Kiv.Test.ProductOptions.h"

#include "lib/settings/Kiv.DataProtection.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::testing {
namespace {

using TUserLogins = TKIVVedoZaredGlobalOptions::TUserLoginDictionary;

class ProductOptionsStoresTest : public TProductOptionsTest {
protected:
  static std::string Stored(IInterface* pObject) { return TKivGlobalOptions::WriteObjectToXMLString(pObject); }
  // Reads pChildren as the content of the object's own section.
  static bool ReadInto(IInterface* pObject, const std::string& pChildren) {
    std::string xml = Stored(pObject);
    size_t start = xml.find('<');
    if (xml.compare(start, 2, "<?") == 0) start = xml.find('<', start + 1);
    ++start;
    std::string root = xml.substr(start, xml.find_first_of(" />", start) - start);
    return TKivGlobalOptions::ReadObjectFromXMLString(
        pObject, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + pChildren + "</" + root + ">\n");
  }
  static std::string Login(const std::string& pKey, const std::string& pValue) {
    return "<Item><Key>" + pKey + "</Key><Value>" + pValue + "</Value></Item>";
  }
  // A password protected by another user's key.
  std::string ForeignProtected(const std::string& pPlain) {
    std::string own = std::getenv("XDG_DATA_HOME");
    SetEnv("XDG_DATA_HOME", Path("other-user"));
    std::string text = TDataProtection::Protect(pPlain);
    SetEnv("XDG_DATA_HOME", own);
    return text;
  }
  static IInterface* Obj(const Ref<TUserLogins>& p) { return static_cast<IKIVSerializable*>(p.Get()); }
  static IInterface* Obj(const Ref<TEstimatedItemCountDictionary>& p) { return static_cast<IKIVSerializable*>(p.Get()); }
};

TEST_F(ProductOptionsStoresTest, PasswordsAreStoredOnlyProtectedAndAnEmptyOneAsATab) {
  auto logins = Make<TUserLogins>();
  logins->AddOrSetValue("sftp://backup", "s3cret-Password");
  logins->AddOrSetValue("sharepoint:team", "");
  std::string xml = Stored(Obj(logins));
  EXPECT_EQ(xml.find("s3cret-Password"), std::string::npos) << xml;
  EXPECT_NE(xml.find("Type=\"TKIVVedoZaredGlobalOptions.TUserLoginDictionary\""), std::string::npos) << xml;

  size_t empty = xml.find("<Key>sharepoint:team</Key>");
  ASSERT_NE(empty, std::string::npos) << xml;
  size_t value = xml.find("<Value>", empty) + 7;
  std::string stored = xml.substr(value, xml.find("</Value>", value) - value);
  EXPECT_TRUE(TDataProtection::IsProtected(stored)) << stored;
  EXPECT_EQ(TDataProtection::Unprotect(stored), "\t");

  auto read = Make<TUserLogins>();
  EXPECT_TRUE(TKivGlobalOptions::ReadObjectFromXMLString(Obj(read), xml));
  std::string password = "x";
  EXPECT_TRUE(read->TryGetValue("sftp://backup", password));
  EXPECT_EQ(password, "s3cret-Password");
  EXPECT_TRUE(read->TryGetValue("sharepoint:team", password));
  EXPECT_EQ(password, "");
}

TEST_F(ProductOptionsStoresTest, ALoginWhosePasswordDoesNotOpenIsSkipped) {
  auto logins = Make<TUserLogins>();
  std::string children = Login("own", TDataProtection::Protect("mine")) + Login("foreign", ForeignProtected("theirs")) +
                         Login("legacy", "4F6A2B") + Login("last", TDataProtection::Protect("end"));
  EXPECT_TRUE(ReadInto(Obj(logins), children));
  EXPECT_EQ(logins->GetCount(), 2);
  EXPECT_TRUE(logins->ContainsKey("own"));
  EXPECT_TRUE(logins->ContainsKey("last"));
  EXPECT_FALSE(logins->ContainsKey("foreign"));
  EXPECT_FALSE(logins->ContainsKey("legacy"));
}

TEST_F(ProductOptionsStoresTest, AnEmptyStoreWritesItsTypeAndReadingAddsToWhatIsThere) {
  auto logins = Make<TUserLogins>();
  std::string xml = Stored(Obj(logins));
  EXPECT_NE(xml.find("Type=\"TKIVVedoZaredGlobalOptions.TUserLoginDictionary\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Item"), std::string::npos) << xml;

  logins->AddOrSetValue("kept", "pw");
  EXPECT_TRUE(ReadInto(Obj(logins), Login("new", TDataProtection::Protect("x"))));
  EXPECT_TRUE(logins->ContainsKey("kept"));
  EXPECT_TRUE(logins->ContainsKey("new"));
}

TEST_F(ProductOptionsStoresTest, CountsNeedAPathAndFoldersWhileMissingFilesCountAsNone) {
  auto counts = Make<TEstimatedItemCountDictionary>();
  EXPECT_TRUE(ReadInto(Obj(counts),
                       "<Item><Path>/srv/a</Path><Files>12</Files><Folders>3</Folders></Item>"
                       "<Item><Path>/srv/b</Path><Folders>7</Folders></Item>"
                       "<Item><Path>/srv/c</Path><Files>5</Files></Item>"
                       "<Item><Files>1</Files><Folders>1</Folders></Item>"));
  EXPECT_EQ(counts->GetCount(), 2);
  TItemCount count;
  EXPECT_TRUE(counts->TryGetValue("/srv/b", count));
  EXPECT_EQ(count.Files, 0);
  EXPECT_EQ(count.Folders, 7);

  std::string xml = Stored(Obj(counts));
  EXPECT_NE(xml.find("Type=\"TEstimatedItemCountDictionary\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Path>/srv/a</Path>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Key>"), std::string::npos) << xml;
  auto read = Make<TEstimatedItemCountDictionary>();
  EXPECT_TRUE(TKivGlobalOptions::ReadObjectFromXMLString(Obj(read), xml));
  EXPECT_TRUE(read->TryGetValue("/srv/a", count));
  EXPECT_EQ(count.Files, 12);
  EXPECT_EQ(count.Folders, 3);
}

TEST_F(ProductOptionsStoresTest, LoginsAndCountsTravelWithTheOptionsThatPublishThem) {
  {
    auto options = Make<TProductTestOptions>();
    options->AddOrSetUserLogin("sftp://backup", "first");
    options->AddOrSetUserLogin("sftp://backup", "second");
    options->GetEstimatedItemCount()->AddOrSetValue("/home", TItemCount{100, 10});
    std::string xml = Written(*options);
    EXPECT_EQ(xml.find("second"), std::string::npos);
  }
  auto options = Make<TProductTestOptions>(true);
  std::string password;
  EXPECT_TRUE(options->GetUserLogins()->TryGetValue("sftp://backup", password));
  EXPECT_EQ(password, "second");
  TItemCount count;
  EXPECT_TRUE(options->GetEstimatedItemCount()->TryGetValue("/home", count));
  EXPECT_EQ(count.Folders, 10);
}

TEST_F(ProductOptionsStoresTest, TheGroupsProviderHandsOutTheGroupsOfTheGlobalOptions) {
  auto options = Make<TProductTestOptions>();
  Ref<IFileTypeGroupsProvider> provider = TKivGlobalContainer::Resolve<IFileTypeGroupsProvider>();
  EXPECT_EQ(provider->CurrentFileTypeGroups().Get(), options->GetFileTypes().Get());

  auto copy = Make<TProductTestOptions>();
  EXPECT_EQ(provider->CurrentFileTypeGroups().Get(), options->GetFileTypes().Get());
  copy->AssignToGlobalInstance();
  EXPECT_EQ(provider->CurrentFileTypeGroups().Get(), copy->GetFileTypes().Get());
}

} // namespace
} // namespace kiv::testing
