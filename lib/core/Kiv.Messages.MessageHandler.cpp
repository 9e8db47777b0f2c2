/*
 * Filters log messages by level and category and turns the accepted ones into text. Write does the
 * filtering and hands what passes to the derived class's DoWrite, which can call FormatLine to
 * build the line. The level is atomic, while categories and format each have their own mutex, so
 * settings may change while other threads write.
 */
#include "lib/core/Kiv.Messages.MessageHandler.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cstdio>

namespace kiv {

TStringList TAbstractMessageHandler::GetCategories() {
  std::lock_guard g(fCategoriesLock);
  return fCategories;
}

void TAbstractMessageHandler::SetCategories(const TStringList& pCategories) {
  std::lock_guard g(fCategoriesLock);
  fCategories = pCategories;
}

void TAbstractMessageHandler::Write(const std::string& pMessage, const std::string& pExceptionText,
                                    TMessageLevel pMessageLevel, const std::string& pCategory) {
  TMessageLevel level = fMessageLevel.load();
  // Levels compare as numbers: a handler at mlWarning (2) takes mlError (1) and drops
  // mlInformation (3). The mlSilent test comes first because a message at level 0 would otherwise
  // pass a silent handler, and silent is the initial level.
  if (level == TMessageLevel::mlSilent || pMessageLevel > level) return;
  {
    std::lock_guard g(fCategoriesLock);
    // The lock covers only this test and is released before DoWrite, so slow output does not hold
    // up a change of categories.
    if (!fCategories.empty()) {
      bool accepted = false;
      for (const auto& c : fCategories)
        if (SameText(c, pCategory)) {
          accepted = true;
          break;
        }
      if (!accepted) return;
    }
  }
  DoWrite(pMessage, pExceptionText, pMessageLevel, pCategory);
}

std::string TAbstractStringMessageHandler::GetMessageFormat() {
  std::lock_guard g(fFormatLock);
  return fMessageFormat;
}

void TAbstractStringMessageHandler::SetMessageFormat(const std::string& pMessageFormat) {
  std::lock_guard g(fFormatLock);
  fMessageFormat = pMessageFormat;
}

std::string TAbstractStringMessageHandler::GetLevelTag(TMessageLevel pLevel) {
  switch (pLevel) {
  case TMessageLevel::mlSilent: return "SLNT";
  case TMessageLevel::mlError: return "ERRR";
  case TMessageLevel::mlWarning: return "WARN";
  case TMessageLevel::mlInformation: return "INFO";
  case TMessageLevel::mlDetail: return "DTAL";
  case TMessageLevel::mlDebug: return "DBUG";
  }
  // Reached only by a value cast from outside the enumeration.
  return {};
}

std::string TAbstractStringMessageHandler::FormatLine(const std::string& pMessage, const std::string& pExceptionText,
                                                      TMessageLevel pLevel, const std::string& pCategory) {
  if (pMessage.empty()) return pExceptionText;
  // Works on a copy, so a format set meanwhile affects the next line and not this one.
  std::string line = GetMessageFormat();
  // Date and time come from one reading of the clock.
  TDateTimeParts now = DecodeDateTime(Now());
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", now.Year, now.Month, now.Day);
  std::string sep = GetLocaleFormatSettings().TimeSeparator;
  std::snprintf(time, sizeof time, "%02d%s%02d%s%02d", now.Hour, sep.c_str(), now.Minute, sep.c_str(), now.Second);
  // Placeholders match exactly, in this order; the message goes in last, so placeholders
  // inside it stay as they are.
  const TReplaceFlags all{TReplaceFlag::rfReplaceAll};
  // With the default format and ":" as separator, an error "Disk full" in category "Net" becomes
  // "2024-03-05T14:07:09 -- ERRR [Net] Disk full".
  line = StringReplace(line, "%DATE%", date, all);
  line = StringReplace(line, "%TIME%", time, all);
  line = StringReplace(line, "%MESSAGELEVEL%", GetLevelTag(pLevel), all);
  line = StringReplace(line, "%CATEGORY%", pCategory, all);
  line = StringReplace(line, "%MESSAGE%", pMessage, all);
  if (!pExceptionText.empty()) line += " " + pExceptionText;
  return line;
}

} // namespace kiv
