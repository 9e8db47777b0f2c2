// The section-oriented option store: an XML option file, or the registry's machine defaults.
// A section is an element (a key); a value is a child element (a value) of the current section.
#pragma once

#include "lib/core/Kiv.Interfaces.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

class IOptionsReaderWriter;

// Called when a stored text cannot be converted to the asked type; reading then goes on.
using TConvertExceptionEvent = std::function<void(IOptionsReaderWriter* pSender, const std::string& pPropertyName,
                                                  const std::exception& pException)>;

// A fresh reader/writer stands at document level (no current section): the value and section
// operations then first make the root the current section. The read operations return true
// when the value was found and converted; otherwise the out value is false, 0, 0.0 or empty.
class IOptionsReaderWriter : public virtual IInterface {
public:
  virtual bool GetClearCollectionsOnReading() = 0;
  virtual void SetClearCollectionsOnReading(bool pValue) = 0;
  // True when the store lies on another computer.
  virtual bool GetRemoteConnected() = 0;
  // The value last read under the name "AppVersion" (0 when it was absent).
  virtual double GetLastReadAppVersion() = 0;
  virtual TConvertExceptionEvent GetOnConvertException() = 0;
  virtual void SetOnConvertException(TConvertExceptionEvent pEvent) = 0;
  virtual void SetNumberOfBackups(int32_t pValue) = 0;
  // Writes the store now; nothing for a store without a file.
  virtual void EnsureWriteSettings(bool pBackUpIfNeeded) = 0;

  virtual bool MoveToFirstChild() = 0;
  virtual bool MoveToNextSibling() = 0;
  // A name holding "\" is walked level by level.
  virtual bool MoveToChildSection(const std::string& pSectionName, TCreationOption pCreationOptions) = 0;
  virtual void MoveToParentSection() = 0;
  virtual void MoveToFirstLevelSection() = 0;
  virtual bool SectionExists(const std::string& pSectionName) = 0;
  // Removes every child node of the current section; its attributes stay.
  virtual void EraseCurrentSection() = 0;
  virtual void DeleteOption(const std::string& pVarName) = 0;

  virtual bool ReadBool(const std::string& pVarName, bool& pValue) = 0;
  virtual bool ReadInteger(const std::string& pVarName, int32_t& pValue) = 0;
  virtual bool ReadInt64(const std::string& pVarName, int64_t& pValue) = 0;
  // pReadFromMetaData: the value is an attribute of the current section.
  virtual bool ReadFloat(const std::string& pVarName, double& pValue, bool pReadFromMetaData) = 0;
  virtual bool ReadString(const std::string& pVarName, std::string& pValue) = 0;
  virtual bool ReadStrings(std::vector<std::string>& pStrings) = 0;

  virtual void WriteBool(const std::string& pVarName, bool pValue) = 0;
  virtual void WriteInteger(const std::string& pVarName, int32_t pValue) = 0;
  virtual void WriteInt64(const std::string& pVarName, int64_t pValue) = 0;
  virtual void WriteFloat(const std::string& pVarName, double pValue, bool pWriteToMetaData) = 0;
  virtual void WriteString(const std::string& pVarName, const std::string& pValue) = 0;
  // Replaces the current section's content by one "Item" per string.
  virtual void WriteStrings(const std::vector<std::string>& pStrings) = 0;

  // The class name kept with a section ("Type"); "noClassname" when none is stored.
  virtual void WriteObjectType(const std::string& pType) = 0;
  virtual std::string ReadObjectType() = 0;
  virtual std::string ReadCurrentName() = 0;
};

} // namespace kiv
