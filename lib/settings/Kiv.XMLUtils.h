// XML building blocks: a streaming writer for large outputs, a DOM document over libxml2 with
// safe loading, typed values as child elements, file-level helpers, and the option file
// reader/writer TXMLOptionsReaderWriter.
//
// Loading outside XML never expands entities, loads no DTD and touches no network; a document
// with a DOCTYPE is refused, and files above MaxXMLFileSize are not read.
//
// Texts that XML 1.0 cannot hold are written in a reversible form (EncodeXmlText): the control
// characters U+0000-U+0008, U+000B, U+000C and U+000E-U+001F become the control pictures
// U+2400 + code; a byte that is not UTF-8 becomes U+F780 + (byte - 0x80); a text that already
// holds one of these pictures, one of U+F780-U+F7FF or the escape U+F700 gets U+F700 put in
// front of that character. DecodeXmlText reverses it. Tab, line feed and carriage return stay.
#pragma once

#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/settings/Kiv.Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace kiv {

constexpr size_t MaxXMLFileSize = 64 * 1024 * 1024;

std::string EncodeXmlText(std::string_view pText);
std::string DecodeXmlText(std::string_view pText);

// ---- Streaming writer -------------------------------------------------------------------------

class TXMLAttributes {
public:
  void Clear() { FData.clear(); }
  // Appends ` name="escaped value"`.
  void AddAttribute(std::string_view pName, std::string_view pValue);
  const std::string& Data() const noexcept { return FData; }

private:
  std::string FData;
};

// "&" "<" ">" escaped (and for attribute values the double quote, and tab, line feed and carriage
// return as character references), U+FFFF removed, then the reversible form for what XML cannot
// hold.
std::string EscapeXMLText(std::string_view pText, bool pAttributeValue);

class TXMLFileStream {
public:
  TXMLFileStream(std::string pFileName, bool pAppend, std::string pEncoding = "UTF-8");
  TXMLFileStream(const TXMLFileStream&) = delete;
  TXMLFileStream& operator=(const TXMLFileStream&) = delete;
  ~TXMLFileStream();

  // Creates the file's folder and opens the file (UTF-8, no byte-order mark); a new document
  // with IncludeProlog gets the declaration. Raises the file stream's errors.
  void StartDocument();
  void StartElement(std::string_view pTag, const TXMLAttributes* pAttributes = nullptr);
  void Characters(std::string_view pText);
  void EndElement(std::string_view pTag);
  void AddElement(std::string_view pTag, const TXMLAttributes* pAttributes = nullptr);
  void AddElement(std::string_view pTag, std::string_view pContent, const TXMLAttributes* pAttributes = nullptr);
  void ProcessingInstruction(std::string_view pTarget, std::string_view pData);
  // An empty element with the attributes "Low" and "High", the unsigned 32-bit halves.
  void WriteFileTimeToXMLFile(std::string_view pNodeName, uint64_t pValue);
  void EndDocument();

  const std::string& FileName() const noexcept { return FFileName; }
  const std::string& Version() const noexcept { return FVersion; }
  void SetVersion(std::string pVersion) { FVersion = std::move(pVersion); }
  const std::string& Encoding() const noexcept { return FEncoding; }
  bool StandAlone = false;
  bool Indent = false;
  bool IncludeProlog = true;
  bool EmptyShortForm = false;

private:
  TKivFileStream& Stream();
  void Put(std::string_view pText);
  const char* LineEnd() const noexcept { return Indent ? "\n" : ""; }

  std::unique_ptr<TKivFileStream> FStream;
  bool FAppend;
  std::string FLastTag;
  bool FOpenTag = false;
  std::string FVersion = "1.0";
  std::string FEncoding;
  std::string FFileName;
};

// The attributes of a start tag as a SAX reader reports them, in document order.
using TXMLSAXAttributes = std::vector<std::pair<std::string, std::string>>;

class IXMLSerializable : public virtual IInterface {
public:
  virtual void ReadFromXML(const TXMLSAXAttributes& pAttributes) = 0;
  virtual void WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) = 0;
};

// ---- DOM --------------------------------------------------------------------------------------

using TXMLNode = _xmlNode;

class TXMLDocument : public TInterfacedObject {
public:
  // An empty document (version "1.0").
  TXMLDocument();
  ~TXMLDocument() override;

  _xmlDoc* Doc() const noexcept { return fDoc; }
  TXMLNode* Root() const;
  void SetRoot(TXMLNode* pRoot);
  TXMLNode* CreateElement(std::string_view pName);

  // Safe parsing of a file's bytes or of a text. False with the reason when it does not parse;
  // the document is then empty.
  bool LoadFromBytes(std::string_view pBytes, std::string& pError);
  bool LoadFromText(std::string_view pUtf8Text, std::string& pError);
  // The whole document as UTF-8 text with declaration, indented on request.
  std::string ToText(bool pIndent) const;
  static std::string NodeToText(const TXMLNode* pNode, bool pIndent);
  void Clear();

private:
  bool Parse(std::string_view pText, bool pForceUtf8, std::string& pError);
  _xmlDoc* fDoc = nullptr;
};

class TKIVXMLDomElement {
public:
  // The first child element named pNodeName (case ignored), appended when missing and asked
  // for; pXMLNode itself for an empty name; nullptr for no node.
  static TXMLNode* GetSubNode(std::string_view pNodeName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                              bool pCreateSubNodeIfNotExists);
  static bool SubNodeExists(std::string_view pNodeName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument);
  static bool ReadString(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                         std::string& pValue);
  // A missing child gives false and the default; a text that does not convert raises
  // EConvertError.
  static bool ReadBool(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, bool& pValue,
                       bool pDefaultValue);
  static bool ReadInteger(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                          int32_t& pValue, int32_t pDefaultValue);
  static bool ReadInt64(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, int64_t& pValue,
                        int64_t pDefaultValue);
  static bool ReadFloat(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, double& pValue,
                        double pDefaultValue);
  static bool ReadStrings(std::vector<std::string>& pStrings, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument);
  static void WriteString(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                          std::string_view pValue, bool pUseCDATA);
  static void WriteBool(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, bool pValue);
  static void WriteInteger(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, int32_t pValue);
  static void WriteInt64(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, int64_t pValue);
  static void WriteFloat(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument, double pValue);

  // An object's published properties as child elements, in the older element scheme
  // ("String<n>", "CollectionItem<n>"); pPrefix names the object's element, "\" between levels.
  static void WriteObject(IInterface* pObject, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                          const std::string& pPrefix);
  static void ReadObject(IInterface* pObject, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                         const std::string& pPrefix, bool pClearCollectionsOnReading);

  static Ref<TXMLDocument> CreateDOMDocument();
  static Ref<TXMLDocument> CreateDOMDocumentSecure();
  // A parse failure leaves the document empty and is not reported.
  static Ref<TXMLDocument> GetXMLDocumentByXMLString(std::string_view pXMLRaw);

  // One object as XML text, and back.
  static std::string GetXMLStringByObject(IInterface* pObject, const std::string& pObjectName, bool pLineBreak,
                                          bool pUseCDDATA);
  static void GetObjectByXMLString(IInterface* pObject, std::string_view pXMLString);

  // Element text (text and CDATA children) decoded from the reversible form.
  static std::string NodeText(const TXMLNode* pNode);
  // Replaces the element's content by one text node, or one CDATA section.
  static void SetNodeText(TXMLNode* pNode, TXMLDocument* pXMLDocument, std::string_view pValue, bool pUseCDATA);
  // Attribute lookups ignore letter case; a missing attribute gives false.
  static bool ReadAttribute(const TXMLNode* pNode, std::string_view pName, std::string& pValue);
  static void SetAttribute(TXMLNode* pNode, std::string_view pName, std::string_view pValue);
  static void RemoveChildNodes(TXMLNode* pNode);
  // Removes the last child element of that name (case ignored); true when one was removed.
  static bool RemoveLastChild(TXMLNode* pNode, std::string_view pName);
  static bool NameIs(const TXMLNode* pNode, std::string_view pName);
  static std::string NodeName(const TXMLNode* pNode);
};

// The text conversions of option values; false when the text does not convert.
bool TryXMLTextToBool(std::string_view pText, bool& pValue);
bool TryXMLTextToInt64(std::string_view pText, int64_t& pValue);

class TXMLUtils {
public:
  // With pCheckExist a missing file gives none; a missing or empty file gives an empty document
  // (version "1.0", encoding "UTF-8"); a parse error gives none (raised in debug mode).
  static Ref<TXMLDocument> ReadXMLDocumentFromFile(const std::string& pFileName, bool pCheckExist);
  // Creates the folder and replaces the file atomically; false on failure (raised in debug mode).
  static bool WriteXMLDocumentToFile(TXMLDocument* pXMLDocument, const std::string& pFileName);
  static bool IsValidXMLFile(const std::string& pXmlFile);
  // pTagName: levels separated by "."; the found node's text becomes pNewTagContent.
  static bool ReplaceTagContent(const std::string& pXMLFile, const std::string& pTagName,
                                const std::string& pNewTagContent);
  // Every UTF-16 code unit from 128 up as "&#<decimal>;".
  static std::string ConvertToNumericCharacterReference(std::string_view pString);
  static std::string GetValueFromAttributeByQName(const TXMLSAXAttributes& pAttributes, std::string_view pAttributeName,
                                                  const std::string& pDefaultValue);
  // Removes control characters, U+FFFE, U+FFFF and hexadecimal references to them outside CDATA.
  static std::string FilterInvalidChars(std::string_view pXMLString);
};

// ---- Option file reader/writer ----------------------------------------------------------------

// The option file in memory: loaded at construction, written by EnsureWriteSettings through a
// temporary file and a rename. A file of the program's own that exists but cannot be read (it
// does not parse, or it is too large) is kept as "<name>.corrupt" and reported before the next
// save replaces it; without pKeepUnreadableFile (a file the user names) it is reported and never
// written.
class TXMLOptionsReaderWriter : public TInterfacedObject, public virtual IOptionsReaderWriter {
public:
  TXMLOptionsReaderWriter(std::string pXMLFileName, std::string pRootTagName, bool pExclusiveUsage,
                          bool pRaiseFileReadWriteError, int32_t pNumberOfBackupFiles, bool pXMLIndent,
                          bool pKeepUnreadableFile = true);
  ~TXMLOptionsReaderWriter() override;
  // Whether a failed save raises instead of being logged.
  void SetRaiseFileWriteError(bool pValue) noexcept { fRaiseFileWriteError = pValue; }

  // Loads the file again (when there is one) and parses pXMLString into the document.
  void Assign(std::string_view pXMLString);
  // The XML text of the root's first child element, or of its child pTagName.
  std::string GetXMLString(bool pLineBreak, const std::string& pTagName);

  const std::string& GetXMLFileName() const noexcept { return fXMLFileName; }
  void SetXMLFileName(const std::string& pValue);
  bool GetXMLIndent() const noexcept { return fXMLIndent; }
  void SetXMLIndent(bool pValue);
  bool GetUseCDATA() const noexcept { return fUseCDATA; }
  void SetUseCDATA(bool pValue);
  const std::string& GetLastXMLParseError() const noexcept { return fLastXMLParseError; }
  int32_t GetNumberOfBackupFiles() const noexcept { return fNumberOfBackupFiles; }
  TXMLDocument* Document() const noexcept { return fXMLDOMDocument.Get(); }

  // IOptionsReaderWriter
  bool GetClearCollectionsOnReading() override { return fClearCollectionsOnReading; }
  void SetClearCollectionsOnReading(bool pValue) override { fClearCollectionsOnReading = pValue; }
  bool GetRemoteConnected() override;
  double GetLastReadAppVersion() override { return fLastReadAppVersion; }
  TConvertExceptionEvent GetOnConvertException() override { return fOnConvertException; }
  void SetOnConvertException(TConvertExceptionEvent pEvent) override { fOnConvertException = std::move(pEvent); }
  void SetNumberOfBackups(int32_t pValue) override { fNumberOfBackupFiles = pValue; }
  void EnsureWriteSettings(bool pBackUpIfNeeded) override;
  bool MoveToFirstChild() override;
  bool MoveToNextSibling() override;
  bool MoveToChildSection(const std::string& pSectionName, TCreationOption pCreationOptions) override;
  void MoveToParentSection() override;
  void MoveToFirstLevelSection() override;
  bool SectionExists(const std::string& pSectionName) override;
  void EraseCurrentSection() override;
  void DeleteOption(const std::string& pVarName) override;
  bool ReadBool(const std::string& pVarName, bool& pValue) override;
  bool ReadInteger(const std::string& pVarName, int32_t& pValue) override;
  bool ReadInt64(const std::string& pVarName, int64_t& pValue) override;
  bool ReadFloat(const std::string& pVarName, double& pValue, bool pReadFromMetaData) override;
  bool ReadString(const std::string& pVarName, std::string& pValue) override;
  bool ReadStrings(std::vector<std::string>& pStrings) override;
  void WriteBool(const std::string& pVarName, bool pValue) override;
  void WriteInteger(const std::string& pVarName, int32_t pValue) override;
  void WriteInt64(const std::string& pVarName, int64_t pValue) override;
  void WriteFloat(const std::string& pVarName, double pValue, bool pWriteToMetaData) override;
  void WriteString(const std::string& pVarName, const std::string& pValue) override;
  void WriteStrings(const std::vector<std::string>& pStrings) override;
  void WriteObjectType(const std::string& pType) override;
  std::string ReadObjectType() override;
  std::string ReadCurrentName() override;

private:
  void InitializeDocument();
  void LoadDocument();
  void ReleaseExclusiveLock();
  void KeepUnreadableFile(const std::string& pReason);
  void SaveDocument(bool pBackUpIfNeeded);
  TXMLNode* RootNode();
  TXMLNode* Section();
  TXMLNode* ValueNode(const std::string& pVarName, bool pCreate);
  bool ReadText(const std::string& pVarName, std::string& pText);
  void WriteText(const std::string& pVarName, const std::string& pText, bool pMayUseCDATA);
  void ConversionFailed(const std::string& pVarName, const std::exception& pException);
  bool MoveToSimpleChild(const std::string& pName, TCreationOption pCreationOptions);

  bool fClearCollectionsOnReading = false;
  std::string fXMLFileName;
  Ref<TXMLDocument> fXMLDOMDocument;
  TXMLNode* fCurrentXMLNode = nullptr;
  int64_t fXMLFileLastChange = 0;
  std::string fLastXMLParseError;
  std::string fRootTagName;
  bool fXMLIndent;
  int32_t fNumberOfBackupFiles;
  TConvertExceptionEvent fOnConvertException;
  bool fUseCDATA = false;
  bool fExclusiveUsage;
  int fXMLStream = -1; // the descriptor that holds the exclusive lock
  bool fRaiseFileWriteError;
  double fLastReadAppVersion = 0;
  // The file could not be opened (held by another process, no access): it is not overwritten.
  bool fOpenFailed = false;
  bool fKeepUnreadableFile = true;
};

} // namespace kiv
