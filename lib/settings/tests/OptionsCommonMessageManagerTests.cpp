/*
 * A recording handler is hooked into the process-wide message manager, and the tests compare what
 * TCommonMessageManager sends through it: message, level, category and exception text. The fixture
 * registers the handler before each test and afterwards removes it together with the two text
 * hooks a test may have installed. The exception text can come from the exception itself, from a
 * provider for interop errors or, after Install, through the core's own Write.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.Messages.CommonMessageManager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kiv;

namespace {

struct TEntry {
  std::string Message, ExceptionText;
  TMessageLevel Level;
  std::string Category;
};

class TRecorder : public TAbstractMessageHandler {
public:
  std::vector<TEntry> Entries;

protected:
  void DoWrite(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
               const std::string& pCategory) override {
    Entries.push_back({pMessage, pExceptionText, pMessageLevel, pCategory});
  }
};

class TCommonMessageManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fRecorder = Make<TRecorder>();
    // The lowest level used here has to pass, or the debug and detail entries would be missing
    // from the count.
    fRecorder->SetMessageLevel(TMessageLevel::mlDebug);
    TMessageManager::Enregister(fRecorder);
  }
  void TearDown() override {
    TMessageManager::Deregister(fRecorder);
    TCommonMessageManager::SetInteropExceptionTextProvider(nullptr);
    // Install in the last test hooks into the core manager; this takes that hook out again.
    TMessageManager::SetExceptionTextFunction(nullptr);
  }
  // Needs at least one entry, since back() on an empty vector is undefined.
  const TEntry& Last() { return fRecorder->Entries.back(); }
  Ref<TRecorder> fRecorder;
};

TEST_F(TCommonMessageManagerTest, EachOperationWritesAtItsLevel) {
  EInvalidOperation e("went wrong");
  TCommonMessageManager::WriteDebug("d");
  TCommonMessageManager::WriteDetail("%s-%d", {"x", 3});
  TCommonMessageManager::WriteInformation("i", "cat");
  TCommonMessageManager::WriteWarning("w");
  TCommonMessageManager::WriteError("e");
  TCommonMessageManager::Write(e);
  TCommonMessageManager::Write("plain", &e);
  TCommonMessageManager::WriteError(e);
  // The rows follow the order of the calls above. An exception written alone lends its own text as
  // the message, at debug level through Write and at error level through WriteError; a given text
  // such as "plain" is kept.
  std::vector<std::pair<std::string, TMessageLevel>> expected = {
      {"d", TMessageLevel::mlDebug},          {"x-3", TMessageLevel::mlDetail},
      {"i", TMessageLevel::mlInformation},    {"w", TMessageLevel::mlWarning},
      {"e", TMessageLevel::mlError},          {"went wrong", TMessageLevel::mlDebug},
      {"plain", TMessageLevel::mlDebug},      {"went wrong", TMessageLevel::mlError},
  };
  ASSERT_EQ(fRecorder->Entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fRecorder->Entries[i].Message, expected[i].first);
    EXPECT_EQ(fRecorder->Entries[i].Level, expected[i].second) << i;
  }
  EXPECT_EQ(fRecorder->Entries[2].Category, "cat");
  EXPECT_TRUE(fRecorder->Entries[0].ExceptionText.empty());
  // Text for %d is refused with an exception; no entry with a broken text is written.
  EXPECT_THROW(TCommonMessageManager::WriteError("%d", {"no number"}), EConvertError);
}

TEST_F(TCommonMessageManagerTest, AnErrorWithAnExceptionKeepsAGivenMessageAndDescribesTheException) {
  EInvalidOperation e("went wrong");
  TCommonMessageManager::WriteError("", e);
  EXPECT_EQ(Last().Message, "went wrong");
  TCommonMessageManager::WriteError("Saving failed", e);
  EXPECT_EQ(Last().Message, "Saving failed");
  // The text has to begin with class name and message. What follows the line break is left open,
  // as it depends on the place of the call.
  EXPECT_EQ(Last().ExceptionText.rfind("EInvalidOperation: went wrong \r\n", 0), 0u) << Last().ExceptionText;
}

TEST_F(TCommonMessageManagerTest, WithoutAnExceptionTheTextIsTheCallersLineOnly) {
  std::string text = TCommonMessageManager::GetExceptionText(nullptr);
  ASSERT_EQ(text.rfind("\r\n", 0), 0u);
  // The search starts behind the leading break, so a second break would mean more than one line.
  // The next check keeps the manager's own name out of it.
  EXPECT_EQ(text.find("\r\n", 2), std::string::npos);
  EXPECT_EQ(text.find("MessageManager"), std::string::npos);
}

TEST_F(TCommonMessageManagerTest, AnInteropErrorIsDescribedByTheStoredInteropException) {
  EOleSysError ole("call failed", 5);
  TCommonMessageManager::WriteDebug("", ole);
  // Without a provider an interop error still supplies the message, but its exception text stays
  // empty.
  EXPECT_EQ(Last().Message, "call failed");
  EXPECT_EQ(Last().ExceptionText, "");

  int reads = 0;
  TCommonMessageManager::SetInteropExceptionTextProvider([&] {
    ++reads;
    return std::string("System.IO.IOException: disk full");
  });
  TCommonMessageManager::WriteError("", ole);
  TCommonMessageManager::WriteError("", ole);
  EXPECT_EQ(Last().ExceptionText, "System.IO.IOException: disk full");
  // Two writes, two reads: the provider is asked again for each message, so a text from an earlier
  // error is not reused.
  EXPECT_EQ(reads, 2);
}

TEST_F(TCommonMessageManagerTest, OnceInstalledTheCoreWritesCarryTheRicherText) {
  EInvalidOperation e("went wrong");
  TCommonMessageManager::Install();
  TMessageManager::Write("core", &e);
  EXPECT_EQ(Last().ExceptionText.rfind("EInvalidOperation: went wrong \r\n", 0), 0u) << Last().ExceptionText;
}

} // namespace
