// Content search: whether a file or a stream contains words, matches a regular expression, what
// its text is and which piece of it is shown around a match. Text, log and archive files are
// searched in their raw bytes; other documents go through their content filter first.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "expressions/Kiv.IFilter.h"
#include "lib/core/Kiv.Interfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TEncoding;
class THandleStream;
class IReadOnlyMemoryMappedFile;

class TFileContentSearch {
public:
  TFileContentSearch() = delete;

  static constexpr std::string_view ArchiveFileMasks =
      "*.7z;*.7zip;*.ace;*.arc;*.arj;*.b64;*.bkf;*.bz2;*.bza;*.c2d;*.cab;*.cdi;*.cpio;*.deb;*.dmg;*.enc;*.gca;*.gho;"
      "*.gz;*.gza;*.ha;*.img;*.imz;*.iso;*.ize;*.lha;*.lzh;*.nrg;*.pak;*.pdi;*.pk3;*.rar;*.rpm;*.sit;*.tar;*.tbz;"
      "*.tgz;*.tz;*.uue;*.v2i;*.wim;*.z;*.zip;";
  static constexpr std::string_view SourceFileMasks =
      "*.*proj;*.a;*.ahk;*.asm;*.bml;*.bdsgroup;*.bpg;*.bpi;*.bpk;*.bpr;*.c;*.cbl;*.cpp;*.cs;*.cvs*;*.*dbg;*.dcp*;"
      "*.dcr;*.dcu*;*.def;*.dess;*.dfm;*.dof;*.dpk;*.dpr;*.drc;*.dtd;*.elf;*.exp;*.fmx;*.frm;*.h;*.hpp;*.hmx;*.hmxp;"
      "*.??html;*.idl;*.inc;*.inl;*.ise;*.ism;*.iss;*.java;*.json;*.jsl;*.lib;*.lic;*.lpk;*.mak;*.mk;*.map;*.mds;"
      "*.ncp;*.nrmap;*.nupkg;*.nuspec;*.o;*.obj;*.pas;*.pch;*.pdb;*.pfx;*.pl;*.ps1*;*.py;.pyc;*.rc;*.rc2;*.rdl;*.res;"
      "*.resx;*.resources;*.rgs;*.scs;*.shfb;*.sln;*.snippet;*.snk;*.snupkg;*.src;*.suo;*.svn*;*.swd;*.swt;"
      "*.targets;*.tcLLP;*.tcScript;*.tcl;*.trx;*.tlb;*.tt;*.vb;*.vbp;*.vbs;*.vbw;*.vsix;*.vsp;*.vsprops;"
      "*.vssettings;*.vstemplate;*.wsdl;*.wxl;*.wxs;*.xaml;*.xdr;*.xfm;*.xsd;*.xsl;*.xslt;";
  static constexpr std::string_view WebFileMasks =
      "*ascx;*.asmx;*.asp;*.aspx;*.cfm;*.cgi;*.css;*.htacces;*.htpassword;*.htm;*.html;*.htt;*.js;*.mht;*.php;"
      "*.php?;*.shtml;*.url;";

  // Every pattern is contained; an empty list is contained in every file.
  static bool FileContains(std::string_view pFileName, const std::vector<std::string>& pPatterns, bool pIgnoreCase,
                           bool pWholeWordOnly, const Ref<ICancellationIndicator>& pCancellationToken);
  static bool FileContains(std::string_view pFileName, std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly,
                           const Ref<ICancellationIndicator>& pCancellationToken);
  // pFileExtension with or without its dot; empty for a stream of plain text.
  static bool FileContains(const Ref<ISequentialStream>& pStream, std::string_view pFileExtension,
                           const std::vector<std::string>& pPatterns, bool pIgnoreCase, bool pWholeWordOnly,
                           const Ref<ICancellationIndicator>& pCancellationToken);
  static bool FileContains(const Ref<ISequentialStream>& pStream, std::string_view pFileExtension,
                           std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly,
                           const Ref<ICancellationIndicator>& pCancellationToken);

  // False for an invalid expression.
  static bool ContentMatchesRegEx(std::string_view pFileName, bool pIgnoreCase, std::string_view pRegEx,
                                  const Ref<ICancellationIndicator>& pCancellationToken);
  // The text of the file (UTF-8); empty when it has none that can be read.
  static std::string GetFileContent(std::string_view pFileName, const Ref<ICancellationIndicator>& pCancellationToken);
  // The text around the first match, shortened with "..."; empty when there is none.
  static std::string GetMatchingTextSnippet(std::string_view pFileName, std::string_view pPattern, bool pIgnoreCase,
                                            bool pWholeWordOnly, bool pRegularExpression,
                                            const Ref<ICancellationIndicator>& pCancellationToken);

  // Whether a file name or an extension matches a ";"-separated mask list.
  static bool MatchesMasks(std::string_view pFileName, std::string_view pMasks);

  // The UTF-16 index of the first match at or after pStart; npos when there is none. Raises
  // EConvertError for an invalid regular expression.
  static size_t FindMatch(std::u16string_view pText, size_t pStart, std::string_view pPattern, bool pIgnoreCase,
                          bool pWholeWordOnly, bool pRegularExpression);
  // The text around the match at the UTF-16 index pPosition, of pMatchLength units.
  static std::u16string ShortenAroundMatch(std::u16string_view pText, size_t pPosition, size_t pMatchLength,
                                           size_t pWidth = 150);
};

// ---- The plain-text search ----

class IFileContentSearch : public virtual IInterface {
public:
  // -1 when the pattern is not found, 0 or more when it is.
  virtual int64_t Search() = 0;
};

enum class TOpenMode : uint8_t { omStream, omMMFile };

using TSkipArray = std::vector<int32_t>;

// The prepared pattern of one search.
struct TSearchParams {
  // The pattern (upper-cased when IgnoreCase) in the search encoding; little-endian units for
  // both UTF-16 byte orders.
  std::string EncodedPattern;
  TSkipArray SkipArray;
  bool IgnoreCase = false;
  // ANSI, Unicode, BigEndianUnicode or UTF8 of TEncoding.
  const TEncoding* Encoding = nullptr;
  bool WholeWordOnly = false;
  // False when the pattern cannot be written in the search encoding, so it cannot occur.
  bool Encodable = true;

  static TSearchParams Create(std::string_view pPattern, const TEncoding& pEncoding, bool pIgnoreCase,
                              bool pWholeWordOnly);
  // The shift table of the pattern's code units in the encoding.
  static TSkipArray CreateSkipArray(std::string_view pEncodedPattern, const TEncoding& pEncoding);
};

class TTextFileContentSearch : public TInterfacedObject, public virtual IFileContentSearch {
public:
  static constexpr uint32_t BlockSize = 33554432;
  static constexpr int32_t AsciiSampleSize = 4;
  static constexpr int32_t ContentSampleSize = 102400;

  // The byte offset of the first match in the data; 0 for an empty pattern (the file is not
  // opened), -1 when not found. EOSError when the file cannot be opened.
  static int64_t Search(std::string_view pPattern, const std::string& pFileName, TOpenMode pOpenMode, bool pIgnoreCase,
                        bool pWholeWordOnly, const Ref<ICancellationIndicator>& pCancellationToken);
  static int64_t Search(std::string_view pPattern, const Ref<ISequentialStream>& pStream, bool pIgnoreCase,
                        bool pWholeWordOnly, const Ref<ICancellationIndicator>& pCancellationToken);

  TTextFileContentSearch(std::string_view pPattern, const std::string& pFileName, bool pIgnoreCase, bool pWholeWordOnly,
                         TOpenMode pOpenMode, Ref<ICancellationIndicator> pCancellationToken);
  TTextFileContentSearch(std::string_view pPattern, Ref<ISequentialStream> pStream, bool pIgnoreCase,
                         bool pWholeWordOnly, Ref<ICancellationIndicator> pCancellationToken);
  ~TTextFileContentSearch() override;

  int64_t Search() override;

  static bool ContainsOnlyAsciiCharacters(std::string_view pText) noexcept;

  // The encoding the search runs in, once opened.
  const TEncoding* SearchEncoding() const noexcept { return fSearchParams.Encoding; }

private:
  struct TBlockState;

  void DetectEncoding(std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly);
  void PrepareSearchParams(std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly);
  int64_t SearchBlocks();
  int64_t ReadInto(uint8_t* pBuffer, int64_t pCount);

  Ref<ISequentialStream> fStream;
  Ref<IReadOnlyMemoryMappedFile> fMemoryMappedFile;
  std::unique_ptr<THandleStream> fFileStream;
  Ref<IHandle> fFileHandle;
  std::vector<uint8_t> fSample;
  const TEncoding* fDetectedEncoding = nullptr;
  int32_t fPreambleLength = 0;
  TSearchParams fSearchParams;
  Ref<ICancellationIndicator> fCancellationToken;
};

} // namespace kiv
