/*
 * Writes objects to XML through their declared properties, reads them back, and checks both the
 * text and the objects. TTestOptions holds a property of each kind under test, and the
 * registrations below tie class names in a file to the classes that may be made from it. In the
 * fixture, Save, Load and WriteOptions share one file: a test either saves an object and looks at
 * the text, or writes the text by hand and loads it. Secrets also depend on a key file, which one
 * test removes on purpose. The last two tests work on XML in memory.
 */
#include "lib/settings/Kiv.DataProtection.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <cstdio>

using namespace kiv;
using kiv::testing::TSettingsTest;

namespace {

// The order matters, because the position is what gets stored: mdSafe is written as 2, and the set
// of mdOff and mdSafe as 1 + 4 = 5.
enum class TTestMode : uint8_t { mdOff, mdFast, mdSafe };

// A plain record without a base class. It is held by value, and DeclareFields gives the element
// names of its parts.
struct TTestPoint {
  int32_t X = 0;
  int32_t Y = 0;
  std::string Label;
  static void DeclareFields(TRttiRecordBuilder<TTestPoint>& r) {
    r.Field("X", &TTestPoint::X).Field("Y", &TTestPoint::Y).Field("Label", &TTestPoint::Label);
  }
};

class TTestItem : public TKIVSerializableObject {
public:
  std::string fName;
  int32_t fSize = 0;
  static void DeclareProperties(TRttiClassBuilder<TTestItem>& c) {
    c.Property("Name", &TTestItem::fName);
    c.Property("Size", &TTestItem::fSize);
  }
};

// Declares only what it adds. Name and Size come from TTestItem, which its registration names as
// the parent.
class TTestBigItem : public TTestItem {
public:
  bool fBig = false;
  static void DeclareProperties(TRttiClassBuilder<TTestBigItem>& c) { c.Property("Big", &TTestBigItem::fBig); }
};

// Does not derive from TTestItem, so it also serves as a class that is known and creatable but of
// the wrong kind for Items and Created.
class TTestChild : public TInterfacedObject {
public:
  double fRatio = 0.25;
  static void DeclareProperties(TRttiClassBuilder<TTestChild>& c) { c.Property("Ratio", &TTestChild::fRatio); }
};

// Stores itself with a layout of its own.
class TTestCustom : public TInterfacedObject, public virtual IKIVSerializable {
public:
  std::string fState = "initial";
  // Both methods have to use the same element name, since no declared property ties them together.
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string&) override { pWriter.WriteString("State", fState); }
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string&) override { return pReader.ReadString("State", fState); }
};

// The defaults differ from the values the tests store, so a property that was not read shows up as
// a mismatch.
class TTestOptions : public TKIVSerializableObject {
public:
  int32_t fInteger = 1;
  uint32_t fCardinal = 2;
  char16_t fChar = u'x';
  bool fFlag = false;
  TTestMode fMode = TTestMode::mdOff;
  double fRatio = 0;
  TSet<TTestMode> fModes;
  int64_t fBig = 0;
  std::string fText;
  std::string fPath;
  std::string fReadOnlyPath;
  std::string fPassword;
  std::string fOld = "old";
  int32_t fNotStored = 0;
  // Exists from the start, so reading fills this object. fCreated below starts empty, and its
  // object has to be made from the class named in the file.
  Ref<TTestChild> fChild = Make<TTestChild>();
  Ref<TTestItem> fCreated;
  Ref<IKIVSerializable> fCustom = Make<TTestCustom>();
  std::vector<int32_t> fNumbers;
  std::vector<std::string> fWords;
  TTestPoint fPoint;
  TGUID fId;
  std::vector<std::string> fRecent;
  std::vector<Ref<TTestItem>> fItems;
  // Elements of this kind can't be stored. DynamicArraysReadEveryChild pins down what is written
  // instead.
  std::vector<Ref<TTestChild>> fObjects;

  const std::string& GetText() const { return fText; }
  void SetText(const std::string& v) { fText = v; }

  static void DeclareProperties(TRttiClassBuilder<TTestOptions>& c) {
    c.Property("Integer", &TTestOptions::fInteger);
    c.Property("Cardinal", &TTestOptions::fCardinal);
    c.Property("Char", &TTestOptions::fChar);
    c.Property("Flag", &TTestOptions::fFlag);
    c.Property("Mode", &TTestOptions::fMode);
    c.Property("Ratio", &TTestOptions::fRatio);
    c.Property("Modes", &TTestOptions::fModes);
    c.Property("Big", &TTestOptions::fBig);
    // Goes through the getter and setter, where the other properties give the field itself.
    c.Property("Text", &TTestOptions::GetText, &TTestOptions::SetText);
    // A path below the home folder is stored with %SF_PROFILE% in place of that folder. The
    // read-only variant on the next property is stored unchanged.
    c.Property("Path", &TTestOptions::fPath).With<TKIVPathAttribute>();
    c.Property("ReadOnlyPath", &TTestOptions::fReadOnlyPath).With<TKIVPathReadOnlyAttribute>();
    // The number is the key for secrets in the older scrambled form. Only its low 16 bits count
    // there: 0x51234 becomes 0x1234, the key LegacyScrambledSecretsAreRead uses.
    c.Property("Password", &TTestOptions::fPassword).With<TKIVEncryptAttribute>(0x51234u);
    // A deprecated property is still read from a file but neither written nor copied by
    // AssignPublishedProperties.
    c.Property("Old", &TTestOptions::fOld).With<TKIVDeprecatedAttribute>();
    c.Property("NotStored", &TTestOptions::fNotStored).Stored(false);
    c.Property("Child", &TTestOptions::fChild);
    c.Property("Created", &TTestOptions::fCreated);
    c.Property("Custom", &TTestOptions::fCustom);
    c.Property("Numbers", &TTestOptions::fNumbers);
    c.Property("Words", &TTestOptions::fWords);
    c.Property("Point", &TTestOptions::fPoint);
    c.Property("Id", &TTestOptions::fId);
    c.StringList("Recent", &TTestOptions::fRecent);
    // The last argument is the Type written on the collection element. The items inside carry
    // their own class name.
    c.Collection<TTestItem>("Items", &TTestOptions::fItems, "TTestItems");
    c.Property("Objects", &TTestOptions::fObjects);
  }
};

class TTestOther : public TInterfacedObject {
public:
  int32_t fUnrelated = 0;
  static void DeclareProperties(TRttiClassBuilder<TTestOther>& c) { c.Property("Unrelated", &TTestOther::fUnrelated); }
};

// The second argument is the parent class. It lets a TTestBigItem named in a file stand where a
// TTestItem is expected.
KIV_REGISTER_CREATABLE_CLASS(TTestItem, TKIVSerializableObject);
KIV_REGISTER_CREATABLE_CLASS(TTestBigItem, TTestItem);
KIV_REGISTER_CREATABLE_CLASS(TTestChild, void);
KIV_REGISTER_CLASS(TTestOptions, TKIVSerializableObject);
KIV_REGISTER_CLASS(TTestOther, void);

Ref<TTestItem> Item(const std::string& pName, int32_t pSize) {
  auto i = Make<TTestItem>();
  i->fName = pName;
  i->fSize = pSize;
  return i;
}

// Produces the older form of a stored secret, so that reading it can be tested.
std::string Scramble(const std::string& pPlain, uint16_t pKey) {
  uint32_t key = pKey;
  std::string hex;
  for (char ch : pPlain) {
    // The high byte of the key masks the character: "o" is 0x6F, and with key 0x1234 it gives 0x6F
    // ^ 0x12 = 0x7D, written as "7D".
    auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (key >> 8));
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", c);
    hex += buf;
    // The scrambled byte feeds the next key, so a reader can follow the keys from the stored text
    // alone. The mask keeps the key to 16 bits, so its high byte fits the next character.
    key = ((key + c) * LegacyScrambleC1 + LegacyScrambleC2) & 0xFFFF;
  }
  return hex;
}

} // namespace

class SettingsSerializer : public TSettingsTest {
protected:
  std::string File() const { return Path("config/Kiv Software/Test/GlobalOptions.xml"); }
  // Makes a new reader and writer on each call, so a later Load sees what is in the file and not
  // the state of an earlier Save.
  Ref<TXMLOptionsReaderWriter> Open() { return Make<TXMLOptionsReaderWriter>(File(), "GlobalOptions", false, true, 0, true); }
  void Save(TTestOptions& pOptions) {
    auto rw = Open();
    WritePublishedProperties(&pOptions, *rw, {});
    // Writing the properties fills the document; this call brings it to the file.
    rw->EnsureWriteSettings(false);
  }
  Ref<TTestOptions> Load(bool pClearCollections = false) {
    auto o = Make<TTestOptions>();
    auto rw = Open();
    rw->SetClearCollectionsOnReading(pClearCollections);
    // The result of the read is kept in a member because the method already returns the object.
    fLastRead = ReadPublishedProperties(o.Get(), *rw, {});
    return o;
  }
  // Replaces the whole file. The text goes in unescaped, so it must be well-formed XML.
  void WriteOptions(const std::string& pInner) {
    WriteFile(File(), "<GlobalOptions Type=\"TTestOptions\">" + pInner + "</GlobalOptions>");
  }
  bool fLastRead = false;
};

TEST_F(SettingsSerializer, EveryValueKindRoundTrips) {
  auto o = Make<TTestOptions>();
  o->fInteger = -42;
  // Above 2147483647, so it would not survive a detour through a signed 32-bit number. fBig below
  // likewise exceeds 32 bits.
  o->fCardinal = 4000000000u;
  o->fChar = u'A';
  o->fFlag = true;
  o->fMode = TTestMode::mdSafe;
  // Has no finite decimal form. The check for equality after loading holds only if enough digits
  // are written.
  o->fRatio = 1.0 / 3;
  o->fModes = {TTestMode::mdOff, TTestMode::mdSafe};
  o->fBig = 5000000000;
  o->fText = "line one\nline <two> & \"three\"";
  o->fPath = Path("home/docs/file.txt");
  o->fReadOnlyPath = Path("home/kept.txt");
  o->fPassword = "s3cret";
  o->fChild->fRatio = 0.75;
  // The property is declared as TTestItem but holds the derived class, so the class name must be
  // stored for the Big value to come back.
  auto created = Make<TTestBigItem>();
  created->fName = "made";
  created->fBig = true;
  o->fCreated = created;
  dynamic_cast<TTestCustom*>(o->fCustom.Get())->fState = "custom";
  o->fNumbers = {3, 1, 2};
  // The empty word in the middle must keep its place and not be dropped.
  o->fWords = {"a", "", "c"};
  o->fPoint = {10, -20, "origin"};
  ASSERT_TRUE(TGUID::TryParse("{0D152F90-A31E-4091-AD70-7D027A7CBB81}", o->fId));
  o->fRecent = {"/a", "/b"};
  o->fItems = {Item("one", 1), Item("two", 2)};
  // Set to something other than 0, so that the 0 after loading proves it was left out of the file.
  o->fNotStored = 9;
  Save(*o);

  std::string text = ReadFile(File());
  // Some values change their form: "A" is stored as its code 65, the mode as its position 2 and
  // the set as the bits 1 + 4 = 5.
  for (const char* expected :
       {"<GlobalOptions Type=\"TTestOptions\">", "<Integer>-42</Integer>", "<Char>65</Char>", "<Flag>True</Flag>",
        "<Mode>2</Mode>", "<Modes>5</Modes>", "<Big>5000000000</Big>", "<Path>%SF_PROFILE%/docs/file.txt</Path>",
        "<Id>{0D152F90-A31E-4091-AD70-7D027A7CBB81}</Id>", "<Password>$1$DP$", "<Created Type=\"TTestBigItem\">",
        "<Recent Type=\"TStringList\">", "<Items Type=\"TTestItems\">", "<Item Type=\"TTestItem\">", "<Label>origin</Label>",
        "<State>custom</State>"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_NE(text.find("<ReadOnlyPath>" + Path("home/kept.txt") + "</ReadOnlyPath>"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("<Old>"), std::string::npos);
  EXPECT_EQ(text.find("<NotStored>"), std::string::npos);

  auto back = Load();
  EXPECT_TRUE(fLastRead);
  EXPECT_EQ(back->fInteger, -42);
  EXPECT_EQ(back->fCardinal, 4000000000u);
  EXPECT_EQ(back->fChar, u'A');
  EXPECT_TRUE(back->fFlag);
  EXPECT_EQ(back->fMode, TTestMode::mdSafe);
  EXPECT_EQ(back->fRatio, 1.0 / 3);
  EXPECT_EQ(back->fModes, o->fModes);
  EXPECT_EQ(back->fBig, 5000000000);
  EXPECT_EQ(back->fText, o->fText);
  EXPECT_EQ(back->fPath, o->fPath);
  EXPECT_EQ(back->fReadOnlyPath, o->fReadOnlyPath);
  EXPECT_EQ(back->fPassword, "s3cret");
  EXPECT_EQ(back->fNotStored, 0);
  EXPECT_EQ(back->fChild->fRatio, 0.75);
  // The cast succeeds only if the object was made from the stored class name and not from the
  // declared type.
  auto* big = dynamic_cast<TTestBigItem*>(back->fCreated.Get());
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->fName, "made");
  EXPECT_TRUE(big->fBig);
  EXPECT_EQ(dynamic_cast<TTestCustom*>(back->fCustom.Get())->fState, "custom");
  EXPECT_EQ(back->fNumbers, o->fNumbers);
  EXPECT_EQ(back->fWords, o->fWords);
  EXPECT_EQ(back->fPoint.X, 10);
  EXPECT_EQ(back->fPoint.Y, -20);
  EXPECT_EQ(back->fPoint.Label, "origin");
  EXPECT_TRUE(back->fId == o->fId);
  EXPECT_EQ(back->fRecent, o->fRecent);
  ASSERT_EQ(back->fItems.size(), 2u);
  EXPECT_EQ(back->fItems[1]->fName, "two");
  EXPECT_EQ(back->fItems[1]->fSize, 2);
}

TEST_F(SettingsSerializer, DroppedPropertiesAreReadButNotWrittenAgain) {
  WriteOptions("<Old>legacy</Old><NotStored>7</NotStored>");
  auto o = Load();
  EXPECT_EQ(o->fOld, "legacy");
  EXPECT_EQ(o->fNotStored, 7);
  // The file still holds both elements at this point, so their absence below means that saving
  // removes them.
  auto rw = Open();
  WritePublishedProperties(o.Get(), *rw, {});
  rw->EnsureWriteSettings(false);
  std::string text = ReadFile(File());
  EXPECT_EQ(text.find("<Old>"), std::string::npos);
  EXPECT_EQ(text.find("<NotStored>"), std::string::npos);
}

TEST_F(SettingsSerializer, CollectionsKeepOrReplaceTheirItems) {
  WriteOptions("<Items Type=\"TTestItems\"><Item Type=\"TTestItem\"><Name>s1</Name></Item>"
               "<Item Type=\"TTestBigItem\"><Name>s2</Name><Big>True</Big></Item></Items>");
  auto keep = Make<TTestOptions>();
  keep->fItems = {Item("e1", 1), Item("e2", 2), Item("e3", 3)};
  auto rw = Open();
  // Without clearing, stored items are read into the existing ones by position: s1 and s2 take the
  // first two places, and e3 stays because the file has no third item.
  ReadPublishedProperties(keep.Get(), *rw, {});
  ASSERT_EQ(keep->fItems.size(), 3u);
  EXPECT_EQ(keep->fItems[0]->fName, "s1");
  EXPECT_EQ(keep->fItems[1]->fName, "s2");
  EXPECT_EQ(keep->fItems[2]->fName, "e3");

  auto replaced = Load(true);
  // With clearing, only the two stored items remain, the second one in its derived class.
  ASSERT_EQ(replaced->fItems.size(), 2u);
  EXPECT_NE(dynamic_cast<TTestBigItem*>(replaced->fItems[1].Get()), nullptr);

  // Classes that are unknown, or known but of another kind, are not made from the file.
  WriteOptions("<Items><Item Type=\"TNoSuchClass\"><Name>u</Name></Item><Item Type=\"TTestChild\"><Name>c</Name></Item>"
               "<Item Type=\"TTestOptions\"><Name>o</Name></Item></Items>");
  auto safe = Load(true);
  ASSERT_EQ(safe->fItems.size(), 3u);
  // Each of them falls back to the collection's own item class and still gets its Name. typeid
  // compares the exact class, so a derived one would fail too.
  for (const auto& item : safe->fItems) EXPECT_EQ(typeid(*item), typeid(TTestItem));
  EXPECT_EQ(safe->fItems[2]->fName, "o");
}

TEST_F(SettingsSerializer, DynamicArraysReadEveryChild) {
  auto itemsOf = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<Item>" + std::to_string(i) + "</Item>";
    return s;
  };
  for (int n : {3, 25, 0}) {
    WriteOptions("<Numbers>" + itemsOf(n) + "</Numbers>");
    auto o = Load();
    ASSERT_EQ(o->fNumbers.size(), static_cast<size_t>(n));
    // back() must not be called on an empty array. For 25 items it has to be 24, which shows that
    // the last child was read.
    if (n) {
      EXPECT_EQ(o->fNumbers.back(), n - 1);
    }
  }
  // Objects cannot be array elements: the array keeps one empty item.
  auto o = Make<TTestOptions>();
  o->fObjects = {Make<TTestChild>(), Make<TTestChild>()};
  Save(*o);
  // The text includes line breaks and indentation, so a change in the file's layout fails here as
  // well.
  EXPECT_NE(ReadFile(File()).find("<Objects>\n    <Item/>\n  </Objects>"), std::string::npos) << ReadFile(File());
}

TEST_F(SettingsSerializer, ObjectsMadeFromTheirStoredClass) {
  WriteOptions("<Created Type=\"TTestItem\"><Name>n</Name></Created>");
  EXPECT_EQ(Load()->fCreated->fName, "n");
  // The class is missing in the first case and of the wrong kind in the others. Nothing is made
  // then, and the property stays empty.
  for (const char* stored : {"<Created><Name>n</Name></Created>", "<Created Type=\"TTestChild\"/>",
                             "<Created Type=\"TTestOptions\"/>"}) {
    WriteOptions(stored);
    auto o = Make<TTestOptions>();
    auto rw = Open();
    // Reads this one property, so the result speaks for it alone and not for the whole object as
    // in Load.
    EXPECT_FALSE(ReadNamedProperty(o.Get(), *rw, "Created")) << stored;
    EXPECT_FALSE(o->fCreated);
  }
}

TEST_F(SettingsSerializer, SecretsThatCannotBeOpenedAreKept) {
  auto o = Make<TTestOptions>();
  o->fPassword = "s3cret";
  Save(*o);
  std::string stored = ReadFile(File());
  size_t at = stored.find("<Password>");
  // 10 is the length of "<Password>". What remains is the protected text between the two tags.
  std::string protectedText = stored.substr(at + 10, stored.find("</Password>") - at - 10);
  EXPECT_EQ(TDataProtection::Unprotect(protectedText), "s3cret");

  // Another installation's key: the secret reads as empty and is reported.
  std::filesystem::remove(TDataProtection::KeyFilePath());
  auto back = Load();
  EXPECT_EQ(back->fPassword, "");
  // The read goes on without an exception, so this report is the only sign that the empty password
  // is not the real value.
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkEventWarning, "\"Password\" could not be deciphered"));
  // Written back unchanged, it stays in the file as it was, not as an empty text.
  back->fText = "changed";
  Save(*back);
  // Protecting the same text twice gives different results, as KeyFileIsPrivate shows. An exact
  // match therefore means that the old text was kept, not made anew.
  EXPECT_NE(ReadFile(File()).find("<Password>" + protectedText + "</Password>"), std::string::npos);
  // A new value replaces it.
  back->fPassword = "fresh";
  Save(*back);
  EXPECT_EQ(Load()->fPassword, "fresh");
}

TEST_F(SettingsSerializer, KeyFileIsPrivate) {
  std::string text = TDataProtection::Protect("x");
  EXPECT_EQ(text.rfind("$1$DP$", 0), 0u);
  // Equal secrets give different texts, so the file does not show that two of them are the same.
  EXPECT_NE(TDataProtection::Protect("x"), text);
  auto perms = std::filesystem::status(TDataProtection::KeyFilePath()).permissions();
  // Compares all permission bits, so any right for the group or others fails the test.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // In turn: nothing after the prefix, characters that can't be decoded, a body that does not
  // open, and a text without the prefix.
  for (const std::string bad : {"$1$DP$", "$1$DP$!!!!", "$1$DP$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "plain"})
    EXPECT_THROW(TDataProtection::Unprotect(bad), EOSError) << bad;
  std::string tampered = text;
  // Position 10 lies behind the six characters of "$1$DP$", so the body is changed and not the
  // prefix. Choosing between A and B makes sure that the character really differs.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  EXPECT_THROW(TDataProtection::Unprotect(tampered), EOSError);
}

TEST_F(SettingsSerializer, LegacyScrambledSecretsAreRead) {
  // The scrambled text is plain hex digits without the "$1$DP$" prefix and is still read.
  WriteOptions("<Password>" + Scramble("old pass", 0x1234) + "</Password>");
  EXPECT_EQ(Load()->fPassword, "old pass");
}

TEST_F(SettingsSerializer, AssignPublishedProperties) {
  auto source = Make<TTestOptions>();
  source->fInteger = 5;
  source->fOld = "not copied";
  source->fChild->fRatio = 0.9;
  source->fItems = {Item("i", 1)};
  auto target = Make<TTestOptions>();
  // Held to show that the copy fills the target's own child and does not replace it with the
  // source's object.
  Ref<TTestChild> ownChild = target->fChild;
  AssignPublishedProperties(target.Get(), source.Get(), true);
  EXPECT_EQ(target->fInteger, 5);
  EXPECT_EQ(target->fOld, "old");
  EXPECT_EQ(target->fChild, ownChild);
  EXPECT_EQ(ownChild->fRatio, 0.9);
  EXPECT_EQ(target->fItems.size(), 1u);

  auto other = Make<TTestOther>();
  // Caught by hand because the message is checked as well as the type of the exception.
  try {
    AssignPublishedProperties(target.Get(), other.Get(), true);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_NE(std::string(e.what()).find("Passed source did not match any properties of this object."), std::string::npos);
  }
  // The two classes have no property name in common. The last argument decides whether that is an
  // error or simply copies nothing.
  EXPECT_NO_THROW(AssignPublishedProperties(target.Get(), other.Get(), false));
}

TEST_F(SettingsSerializer, ObjectsAsXmlText) {
  auto item = Item("text", 4);
  std::string xml = TKIVXMLDomElement::GetXMLStringByObject(item.Get(), "TTestItem", false, false);
  // The elements follow the order of declaration, without line breaks between them.
  EXPECT_EQ(xml, "<TTestItem Type=\"TTestItem\"><Name>text</Name><Size>4</Size></TTestItem>");
  auto copy = Make<TTestItem>();
  TKIVXMLDomElement::GetObjectByXMLString(copy.Get(), xml);
  EXPECT_EQ(copy->fName, "text");
  EXPECT_EQ(copy->fSize, 4);
  EXPECT_EQ(GetPersistentName(item.Get()), "TTestItem");
}

TEST_F(SettingsSerializer, OlderElementScheme) {
  auto doc = TKIVXMLDomElement::CreateDOMDocumentSecure();
  // The document makes the element, and SetRoot puts it in place. Everything here stays in memory
  // and no options file is involved.
  TXMLNode* root = doc->CreateElement("Root");
  doc->SetRoot(root);
  auto o = Make<TTestOptions>();
  o->fFlag = true;
  o->fRecent = {"x", "y"};
  o->fItems = {Item("a", 1), Item("b", 2)};
  // The backslash separates two levels below the root. ReadObject has to be given the same path to
  // find the object again.
  TKIVXMLDomElement::WriteObject(o.Get(), root, doc.Get(), "Level1\\Options");
  std::string text = doc->ToText(false);
  // In this scheme the entries are numbered from 0 in their element names, so "y", the second one,
  // is String1. The current scheme calls each collection element Item.
  EXPECT_NE(text.find("<String1>y</String1>"), std::string::npos) << text;
  EXPECT_NE(text.find("<CollectionItem1 Type=\"TTestItem\">"), std::string::npos);
  auto back = Make<TTestOptions>();
  TKIVXMLDomElement::ReadObject(back.Get(), root, doc.Get(), "Level1\\Options", true);
  EXPECT_TRUE(back->fFlag);
  EXPECT_EQ(back->fRecent, o->fRecent);
  ASSERT_EQ(back->fItems.size(), 2u);
  EXPECT_EQ(back->fItems[1]->fName, "b");
}
