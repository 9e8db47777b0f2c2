/*
 * Checks the way of a message from TMessageManager through each handler's filters to the formatted
 * line. The manager passes a message to its handlers in the order of registration; Write in the
 * handler compares level and category, and only then calls DoWrite, which the two test handlers
 * override to record or to throw. The manager is one shared instance, so its tests clear it before
 * and after. The later tests use threads to check registration during writes, settings made by
 * workers and the creation of the instance.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Messages.MessageHandler.h"
#include "lib/core/Kiv.Messages.MessageManager.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::logtest;

namespace {

// Keeps the lines it is given, formatted.
class TMessagesRecordingHandler : public TAbstractStringMessageHandler {
public:
  std::vector<std::string> Lines;
  // Grows together with Lines, so the same index belongs to the same message.
  std::vector<TMessageLevel> Levels;
  // Formats directly, without the level and category filters, so it also works on a handler that
  // is still silent. Nothing is recorded.
  std::string Line(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pLevel,
                   const std::string& pCategory) {
    return FormatLine(pMessage, pExceptionText, pLevel, pCategory);
  }

protected:
  void DoWrite(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
               const std::string& pCategory) override {
    Lines.push_back(FormatLine(pMessage, pExceptionText, pMessageLevel, pCategory));
    Levels.push_back(pMessageLevel);
  }
};

// Its level has to be raised like that of any handler, or DoWrite is not reached and nothing is
// thrown.
class TThrowingHandler : public TAbstractMessageHandler {
protected:
  void DoWrite(const std::string&, const std::string&, TMessageLevel, const std::string&) override {
    throw EInvalidOperation("handler failed");
  }
};

Ref<TMessagesRecordingHandler> Recorder(TMessageLevel pLevel) {
  auto h = Make<TMessagesRecordingHandler>();
  h->SetMessageLevel(pLevel);
  return h;
}

constexpr TMessageLevel kAllLevels[] = {TMessageLevel::mlSilent,      TMessageLevel::mlError,
                                        TMessageLevel::mlWarning,     TMessageLevel::mlInformation,
                                        TMessageLevel::mlDetail,      TMessageLevel::mlDebug};

} // namespace

TEST(MessagesHandler, LevelFilter) {
  auto silent = Make<TMessagesRecordingHandler>();
  // The loop includes a message of level mlSilent. Comparing levels alone would let it through, as
  // the two are equal, so a silent handler must refuse it separately.
  for (auto level : kAllLevels) silent->Write("m", "", level, "");
  EXPECT_TRUE(silent->Lines.empty()) << "a new handler writes nothing";

  auto warning = Recorder(TMessageLevel::mlWarning);
  for (auto level : kAllLevels) warning->Write("m", "", level, "");
  // A message passes when its level is not above the handler's, so the mlSilent message gets
  // through here.
  EXPECT_EQ(warning->Levels, (std::vector<TMessageLevel>{TMessageLevel::mlSilent, TMessageLevel::mlError,
                                                          TMessageLevel::mlWarning}));
}

TEST(MessagesHandler, CategoryFilterIgnoresCase) {
  auto h = Recorder(TMessageLevel::mlDebug);
  h->SetCategories({"Scan", "Export"});
  // The category also serves as the message, which shows that the line keeps the spelling of the
  // caller and not that of the filter. Once categories are set, a message with an empty one is
  // dropped as well.
  for (const char* c : {"scan", "Search", "", "EXPORT"}) h->Write(c, "", TMessageLevel::mlError, c);
  EXPECT_EQ(h->Lines.size(), 2u);
  EXPECT_NE(h->Lines[0].find("[scan] scan"), std::string::npos);
  EXPECT_NE(h->Lines[1].find("[EXPORT] EXPORT"), std::string::npos);
  // An empty list means no filter, not that nothing matches.
  h->SetCategories({});
  h->Write("any", "", TMessageLevel::mlError, "Search");
  EXPECT_EQ(h->Lines.size(), 3u);
  EXPECT_TRUE(h->GetCategories().empty());
}

class MessagesFormat : public ::testing::Test {
protected:
  TLocaleGuard fLocale{TestLocale()};
  TTimeZoneGuard fZone{"Europe/Berlin"};
  // The clock is given in UTC; Berlin is one hour ahead on this date, so a line that shows 13 has
  // skipped the conversion.
  TFixedClock fClock{2026, 3, 1, 13, 5, 9}; // 14:05:09 local
  Ref<TMessagesRecordingHandler> fHandler = Make<TMessagesRecordingHandler>();
};

TEST_F(MessagesFormat, DefaultLineFormat) {
  EXPECT_EQ(fHandler->GetMessageFormat(), "%DATE%T%TIME% -- %MESSAGELEVEL% [%CATEGORY%] %MESSAGE%");
  EXPECT_EQ(fHandler->Line("Folder could not be read", "", TMessageLevel::mlWarning, "Scan"),
            "2026-03-01T14:05:09 -- WARN [Scan] Folder could not be read");
  EXPECT_EQ(fHandler->Line("Done", "X", TMessageLevel::mlInformation, "Cat"), "2026-03-01T14:05:09 -- INFO [Cat] Done X");
  // Without a message the format is not used at all: the exception text stands alone, with no date
  // or level, and if that is empty too the line is empty.
  EXPECT_EQ(fHandler->Line("", "EConvertError: bad", TMessageLevel::mlDebug, "Cat"), "EConvertError: bad");
  EXPECT_EQ(fHandler->Line("", "", TMessageLevel::mlDebug, "Cat"), "");
}

// By the time the message is inserted, date and time are done and the line ends in "[%MESSAGE%]
// %MESSAGE%". Both places receive "100%DATE% %TIME%", and nothing looks for placeholders after
// that.
TEST_F(MessagesFormat, PlaceholdersAreReplacedInOrderAndExactly) {
  // The message goes in last: its placeholders stay; a category's "%MESSAGE%" becomes the message.
  EXPECT_EQ(fHandler->Line("100%DATE% %TIME%", "", TMessageLevel::mlError, "%MESSAGE%"),
            "2026-03-01T14:05:09 -- ERRR [100%DATE% %TIME%] 100%DATE% %TIME%");
  // Placeholders match only in upper case, so this format comes out unchanged.
  fHandler->SetMessageFormat("plain text %date%");
  EXPECT_EQ(fHandler->Line("m", "", TMessageLevel::mlError, ""), "plain text %date%");
  fHandler->SetMessageFormat("%TIME%|%TIME%");
  TLocaleFormatSettings dots = TestLocale();
  dots.TimeSeparator = ".";
  // Lies on top of the fixture's own locale and is undone first, at the end of the test.
  TLocaleGuard guard(dots);
  EXPECT_EQ(fHandler->Line("m", "", TMessageLevel::mlError, ""), "14.05.09|14.05.09");
}

TEST(MessagesHandler, LevelTags) {
  const char* tags[] = {"SLNT", "ERRR", "WARN", "INFO", "DTAL", "DBUG"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(TAbstractStringMessageHandler::GetLevelTag(static_cast<TMessageLevel>(i)), tags[i]);
  // 6 is one past the last level; an unknown level gives an empty tag and no error.
  EXPECT_EQ(TAbstractStringMessageHandler::GetLevelTag(static_cast<TMessageLevel>(6)), "");
}

class MessagesManager : public ::testing::Test {
protected:
  void SetUp() override { TMessageManager::Clear(); }
  void TearDown() override { TMessageManager::Clear(); }
};

TEST_F(MessagesManager, HandlersReceiveMessagesInRegistrationOrder) {
  auto a = Recorder(TMessageLevel::mlDebug);
  auto b = Recorder(TMessageLevel::mlDebug);
  TMessageManager::Enregister(a);
  TMessageManager::Enregister(b);
  TMessageManager::Enregister(a);
  TMessageManager::Write("one", TMessageLevel::mlError);
  EXPECT_EQ(a->Lines.size(), 2u); // registered twice, written twice
  EXPECT_EQ(b->Lines.size(), 1u);

  TMessageManager::Deregister(Recorder(TMessageLevel::mlDebug)); // never registered
  TMessageManager::Deregister(a);                                // the first registration only
  // The handlers are now b and then a: one registration of a is left, so each of them gets the
  // message once.
  TMessageManager::Write("two", TMessageLevel::mlError);
  EXPECT_EQ(a->Lines.size(), 3u);
  EXPECT_EQ(b->Lines.size(), 2u);

  TMessageManager::Write("%d of %s", {3, "files"}, TMessageLevel::mlWarning, "Scan");
  EXPECT_NE(b->Lines.back().find("WARN [Scan] 3 of files"), std::string::npos);
  // The text is formatted before any handler is called, so a wrong argument throws and b still has
  // three lines.
  EXPECT_THROW(TMessageManager::Write("%d", {"text"}, TMessageLevel::mlError), EConvertError);
  EXPECT_EQ(b->Lines.size(), 3u);
}

TEST_F(MessagesManager, ExceptionsAreWrittenAtDebugLevel) {
  auto debug = Recorder(TMessageLevel::mlDebug);
  auto info = Recorder(TMessageLevel::mlInformation);
  TMessageManager::Enregister(debug);
  TMessageManager::Enregister(info);
  EConvertError error("bad number");
  TMessageManager::Write("", &error, "Cat");
  TMessageManager::Write("Reading %s", {"x"}, &error);
  ASSERT_EQ(debug->Lines.size(), 2u);
  // With an empty message the exception's own text takes its place, so "bad number" appears twice.
  // The second call has a message and shows it only once.
  EXPECT_NE(debug->Lines[0].find("DBUG [Cat] bad number EConvertError: bad number"), std::string::npos);
  EXPECT_NE(debug->Lines[1].find("] Reading x EConvertError: bad number"), std::string::npos);
  EXPECT_TRUE(info->Lines.empty());
  // The cast chooses the overload that takes an exception; a plain nullptr does not say which one
  // is meant.
  EXPECT_THROW(TMessageManager::Write("", static_cast<const std::exception*>(nullptr)), EArgumentNilException);

  EOleSysError com("Access denied", static_cast<int32_t>(0x80070005));
  // The code is printed as a signed 32-bit number, so 0x80070005 appears as -2147024891.
  EXPECT_EQ(TMessageManager::GetExceptionText(&com), "EOleSysError: Access denied Error Code: -2147024891");
  EXPECT_EQ(TMessageManager::GetExceptionText(nullptr), "");
  TMessageManager::SetExceptionTextFunction([](const std::exception* e) { return std::string("custom ") + e->what(); });
  EXPECT_EQ(TMessageManager::GetExceptionText(&error), "custom bad number");
  // The function is shared by the whole process and would otherwise change the texts in later
  // tests.
  TMessageManager::SetExceptionTextFunction(nullptr);
}

TEST_F(MessagesManager, AFailingHandlerStopsTheMessageButNotTheManager) {
  auto before = Recorder(TMessageLevel::mlDebug);
  auto failing = Make<TThrowingHandler>();
  failing->SetMessageLevel(TMessageLevel::mlDebug);
  auto after = Recorder(TMessageLevel::mlDebug);
  TMessageManager::Enregister(before);
  TMessageManager::Enregister(failing);
  TMessageManager::Enregister(after);
  // The exception reaches the caller of Write. Handlers before the failing one have the message
  // already, those after it do not get it.
  EXPECT_THROW(TMessageManager::Write("m", TMessageLevel::mlError), EInvalidOperation);
  EXPECT_EQ(before->Lines.size(), 1u);
  EXPECT_TRUE(after->Lines.empty());
  TMessageManager::Deregister(failing);
  TMessageManager::Write("m", TMessageLevel::mlError); // the write lock was released
  EXPECT_EQ(after->Lines.size(), 1u);
}

TEST_F(MessagesManager, SettingsFromWorkersWaitForTheMainThread) {
  auto h = Recorder(TMessageLevel::mlSilent);
  TMessageManager::Enregister(h);
  std::thread worker([] {
    TStringList categories{"Scan", "Export"}; // gone before the main thread runs the call
    TMessageManager::OverwriteCategories(categories);
    TMessageManager::OverwriteMessageLevel(TMessageLevel::mlDetail);
  });
  // The join returns although nothing has been pumped, so both calls are only queued. If they
  // waited for the main thread, this line would hang.
  worker.join();
  EXPECT_EQ(h->GetMessageLevel(), TMessageLevel::mlSilent);
  EXPECT_TRUE(h->GetCategories().empty());
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(h->GetMessageLevel(), TMessageLevel::mlDetail);
  EXPECT_EQ(h->GetCategories(), (TStringList{"Scan", "Export"}));
  TMessageManager::OverwriteMessageLevel(TMessageLevel::mlError); // on the main thread: at once
  EXPECT_EQ(h->GetMessageLevel(), TMessageLevel::mlError);
}

TEST_F(MessagesManager, RegistrationWhileOtherThreadsWrite) {
  auto h = Recorder(TMessageLevel::mlDebug);
  TMessageManager::Enregister(h);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (!stop.load()) {
      TMessageManager::Write("w", TMessageLevel::mlError);
      ++written;
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto extra = Recorder(TMessageLevel::mlDebug);
    TMessageManager::Enregister(extra);
    TMessageManager::Deregister(extra);
  }
  while (written.load() < 10) std::this_thread::yield();
  // By now at least ten messages are written, so the check below cannot pass with nothing done.
  stop.store(true);
  writer.join();
  // h stays registered throughout, so it must have each message exactly once, whatever was added
  // or removed meanwhile. Lines is a plain vector and is read only after the writer has been
  // joined.
  EXPECT_EQ(h->Lines.size(), static_cast<size_t>(written.load()));
}

TEST(MessagesManagerInstance, FirstUseFromSeveralThreadsGivesOneInstance) {
  // Earlier tests may have created the instance already; without this the threads would only find
  // it.
  TMessageManager::ReleaseInstance();
  std::atomic<bool> go{false};
  std::vector<IMessageManager*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // All threads spin on go first, so that they arrive here close together. Each writes its own
      // element of a vector that no longer changes size, so no lock is needed.
      seen[i] = TMessageManager::GetInstance().Get();
    });
  go.store(true);
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, TMessageManager::GetInstance().Get());
}
