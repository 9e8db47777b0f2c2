/*
 * Keeps ordered lists of named file-name pattern groups and sorts a text into the first group that
 * matches it, so the order of a list is part of its meaning. The standard list is built from a
 * static table; the provider hands out either the list of a registered source or one shared
 * built-in list. Lists hold references, so a group changed through one holder changes for all of
 * them, while Assign makes separate copies. The icon functions and the list source are
 * process-wide state. Lists are saved to and loaded from nested option sections.
 */
#include "expressions/Kiv.FileTypeGroups.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace kiv {

namespace {

// Either function may be empty, so GetSystemIconIndex tests each one before calling it.
struct TIconSource {
  std::function<int32_t(const std::string&)> IndexFromPathByExt;
  std::function<int32_t()> UnknownFileIconNumber;
};

TIconSource& IconSource() {
  static TIconSource source;
  return source;
}

// Guards the function returned by ProviderSource; both provider methods take it before touching
// that function.
std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

// Call this only while holding ProviderLock. An empty function means that no source has been set.
std::function<Ref<IFileTypeGroups>()>& ProviderSource() {
  static std::function<Ref<IFileTypeGroups>()> source;
  return source;
}

// Folds only A to Z: "AUDIO" equals "audio", while bytes of non-ASCII letters must be identical.
bool SameAsciiText(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i) {
    unsigned char l = static_cast<unsigned char>(pLeft[i]), r = static_cast<unsigned char>(pRight[i]);
    if (l >= 'A' && l <= 'Z') l = static_cast<unsigned char>(l + 32);
    if (r >= 'A' && r <= 'Z') r = static_cast<unsigned char>(r + 32);
    if (l != r) return false;
  }
  return true;
}

// One row of the built-in table. Patterns is split by the TFileTypeGroup constructor, which drops
// the empty entry after a trailing ";". An empty ExtensionForIcon makes the icon lookup try the
// patterns instead.
struct TBuiltInGroup {
  const char* Caption;
  const char* Description;
  const char* ExtensionForIcon;
  const char* Patterns;
};

// The order of the rows decides ties, because the first matching group wins: "setup.dll.bak" fits
// "*.dll*" in Application (index 3) and "*.bak" in Temporary (index 10), and is classed as
// Application. The row with "*" has to stay last, since no group behind it would be reached.
constexpr TBuiltInGroup cBuiltInGroups[] = {
    {"Audio", "Files containing music, sounds or playlists", "*.wav",
     "*.aac;*.ac3;*.aif;*.aiff;*.au;*.aup;*.a52;*.dts;*.flac;*.itdb;*.itl;*.mka;*.mp1;*.mp2;*.mp3;*.mpa;*.m3u;*.m4a;"
     "*.m4b;*.m4r;*.mid;*.midi;*.nra;*.ogg;*.rm;*.sfap*;*.spx;*.wav;*.wma;*.wpk;*.wpl;*.wmdb;"},
    {"Videos", "Files containing videos or animations", "*.avi",
     "*.3gp;*.ape;*.avi;*.asf;*.wmv;*.divx;*.dv;*.fla;*.flv;*.idx;*.ifo;*.m1v;*.m2ts;*.m2v;*.m4v;*.mkv;*.mov;*.mp4;"
     "*.mpeg;*.mpg;*.mpeg1;*.mpeg2;*.mpeg4;*.mpv;*.mts;*.ogm;*.ra;*.snd;*.srt;*.sub;*.swc;*.swf;*.ts;*.vob;*.webm;"},
    {"Images", "Files containing pictures, images or mouse cursors", "*.bmp",
     "*.ai;*.ani;*.arw;*.avif;*.b3d;*.bmp;*.dib;*.cam;*.cdr;*.clp;*.crw;*.cr2;*.cr3;*.cur;*.dcm;*.dcx;*.dds;*.djvu;"
     "*.dng;*.dwg;*.iw44;*.ecw;*.emd;*.emf;*.eps;*.fh6;*.fh7;*.fh8;*.fh9;*.fh10;*.fh11;*.fpx;*.fsh;*.g3;*.gif;*.heic;"
     "*.heif;*.icl;*.ico;*.iff;*.indd;*.jp2;*.jpc;*.j2k;*.jpg;*.jpeg;*.jpe;*.jpm;*.jxl;*.kdc;*.k25;*.lwf;*.mef;*.mng;"
     "*.mos;*.mrw;*.nef;*.nlm;*.nol;*.ngg;*.orf;*.pbm;*.pcd;*.pcx;*.pef;*.pdn;*.pgm;*.png;*.pnx;*.ppm;*.ps;*.psd;"
     "*.psp;*.pspimage;*.qtif;*.raf;*.ras;*.raw;*.sff;*.skm;*.sgi;*.srf;*.sr2;*.svg;*.tga;*.tif;*.tiff;*.ufo;*.webp;"
     "*.wbmp;*.wmf;*.xbm;*.xpm;"},
    {"Application", "Program Files, Libraries and other compiled resources", "*.exe",
     "*.bpl;*.bat;*.class;*.com;*.cmd;*.dll*;*.exe;*.itxib;*.jar;*.lnk;*.mo;*.*manifest;*.mui;*.msc;*.pm;*.ocx;*.rll;"
     "*.scr;*.so;*.vbx;*.x86;*.xpt;*.8bf;*.so.*;*.AppImage;*.sh;*.run;*.desktop;*.ko;*.snap;*.flatpak;"},
    {"Container", "Compressed Archives and disk images", "*.zip",
     "*.7z;*.7zip;*.ace;*.arc;*.arj;*.b64;*.bkf;*.bz2;*.bza;*.c2d;*.cab;*.cdi;*.cpio;*.deb;*.dmg;*.enc;*.gca;*.gho;"
     "*.gz;*.gza;*.ha;*.img;*.imz;*.iso;*.ize;*.lha;*.lzh;*.nrg;*.pak;*.pdi;*.pk3;*.rar;*.rpm;*.sit;*.tar;*.tbz;*.tgz;"
     "*.tz;*.uue;*.v2i;*.wim;*.z;*.zip;"},
    {"Software Development", "Source and project files of software development projects", "",
     "*.*proj;*.a;*.ahk;*.asm;*.bml;*.bdsgroup;*.bpg;*.bpi;*.bpk;*.bpr;*.c;*.cbl;*.cpp;*.cs;*.cvs*;*.*dbg;*.dcp*;"
     "*.dcr;*.dcu*;*.def;*.dess;*.dfm;*.dof;*.dpk;*.dpr;*.drc;*.dtd;*.elf;*.exp;*.fmx;*.frm;*.h;*.hpp;*.hmx;*.hmxp;"
     "*.??html;*.idl;*.inc;*.inl;*.ise;*.ism;*.iss;*.java;*.json;*.jsl;*.lib;*.lic;*.lpk;*.mak;*.mk;*.map;*.mds;*.ncp;"
     "*.nrmap;*.nupkg;*.nuspec;*.o;*.obj;*.pas;*.pch;*.pdb;*.pfx;*.pl;*.ps1*;*.py;.pyc;*.rc;*.rc2;*.rdl;*.res;*.resx;"
     "*.resources;*.rgs;*.scs;*.shfb;*.sln;*.snippet;*.snk;*.snupkg;*.src;*.suo;*.svn*;*.swd;*.swt;*.targets;*.tcLLP;"
     "*.tcScript;*.tcl;*.trx;*.tlb;*.tt;*.vb;*.vbp;*.vbs;*.vbw;*.vsix;*.vsp;*.vsprops;*.vssettings;*.vstemplate;"
     "*.wsdl;*.wxl;*.wxs;*.xaml;*.xdr;*.xfm;*.xsd;*.xsl;*.xslt;"},
    {"Virtualization", "Files of Virtual PC, VMware, etc.", "*.vhd",
     "*.vfd;*.*vhd*;*.vsv;*.vud;*.vmdk;*.vmem;*.vmss;*.vmx;*.vmsn;"},
    {"Office", "Documents and files of office programs and PDFs", "*.doc",
     "*.123;*.book;*.dic;*.doc;*.doc?;*.dot;*.dot?;*.fm;*.frx;*.lex;*.lwp;*.mde;*.mdt;*.mpp;*.mwp;*.nk2;*.odp;*.odt;"
     "*.odm;*.one*;*.pdf;*.pip;*.pot;*.potx;*.pps;*.ppt;*.ppt?;*.pwi;*.pub;*.rtf;*.sam;*.thmx;*.vdx;*.vsd;*.vsdx;*.vss;"
     "*.vst;*.vsx;*.wk?;*.xla;*.xlam;*.xlk;*.xls;*.xls?;*.xlt;*.xlt?;"},
    {"System", "System Files", "*.sys",
     "*.admx;*.afm;*.adm;*.ax;*.cat;*.cdf-ms;*.cer;*.cpl;*.drv;*.dxt;*.esd;*.evt;*.evtx;*.gpd;*.fon;*.icm;*.inf;"
     "*.inf_loc;*.isp;*.man;*.mmm;*.mof;*.msi;*.msm;*.msp;*.msu;*.mum;*.nlp;*.nls;*.otf;*.pfb;*.pfm;*.pnf;*.ptxml;"
     "*.rdp;*.rbf;*.spc;*.sys;*.theme;*.ttf;*.ttc;*.vxd;*.wer"},
    {"Database", "Files containing the data of client and server databases", "*.mdb",
     "*.acc??;*.db;*.dbf;*.fdb;*.ib;*.ldb;*.ldf;*.mdb;*.mdf;*.pdx;*.sdf;*.sql;*.sqlite;"},
    {"Temporary", "Temporary files and backup copies containing previous version of current files", "*.tmp",
     "*.bak;*.cache;*.chk;*.dmp;*.err;*.old;*.tmp;*.~*;*.$$$;*.---;*.~*;*.??~;"},
    {"Text", "Plain text files, log files", "*.txt", "*.asc;*.latex;*.log;*.nfo;*.tex;*.txt;*.1st;*.csv;*.xml;"},
    {"Help", "Files of help systems", "*.chm", "*.aw;*.chm;*.cnt;*.hlp;*.hx?;*.gid;*.toc;"},
    {"Internet", "Files related to the WWW, like HTML files", "*.html",
     "*ascx;*.asmx;*.asp;*.aspx;*.cfm;*.cgi;*.css;*.htacces;*.htpassword;*.htm;*.html;*.htt;*.js;*.mht;*.php;*.php?;"
     "*.shtml;*.url;"},
    {"Configuration", "Files containing configuration settings", "",
     "*.cf;*.cfg;*.csf;*.conf;*.config;*.icc;*.ini;*.properties;*.reg;*.setting*;*.udl;"},
    {"Mail", "Email messages and files of email clients", "*.msg",
     "*.0tx;*.edb;*.eml*;*mbox;*.msg;*.nsf;*.ntf;*.ndk;*.pst;*.oft;*.olk*;*.ost;*.rwz;*.vcf;*.wab;"},
    {"MacOS", "Files which are typically used on MacOS system", "",
     "*._*;*.DS_Store;*.Spotlight-V100;*.apDisk;*.icns;*.fseventsd;*.Trash;*.Trashes;*.TemporaryItems;"},
    {"Miscellaneous Files", "Unknown file types", "", "*"},
};

} // namespace

// ---- TFileTypeGroup --------------------------------------------------------------------------

TFileTypeGroup::TFileTypeGroup(const std::string& pCaption, std::string_view pPatterns, std::string pDescription,
                               std::string pExtensionForIcon)
    : fDescription(std::move(pDescription)), fExtensionForIcon(std::move(pExtensionForIcon)), fPatterns(pCaption, false) {
  // The entries are matched as written, against the whole text.
  fPatterns.SetAutoWildcard(false);
  // Empty text leaves the group without patterns. Assign creates its copies this way and fills in
  // the patterns afterwards.
  if (!pPatterns.empty()) fPatterns.AssignFromString(pPatterns);
}

// Replaces both functions at once. Groups that have already cached an index keep it until
// ResetSystemIconIndex is called on them.
void TFileTypeGroup::SetIconSource(std::function<int32_t(const std::string&)> pIndexFromPathByExt,
                                   std::function<int32_t()> pUnknownFileIconNumber) {
  IconSource() = {std::move(pIndexFromPathByExt), std::move(pUnknownFileIconNumber)};
}

// Tries the cached index, then the icon extension, then each pattern, and finally the unknown-file
// icon, or 0 without a source. The fallback result is cached too, so the icon source should be set
// before groups are first asked for their icons.
int32_t TFileTypeGroup::GetSystemIconIndex() {
  if (fSystemIconIndex >= 0) return fSystemIconIndex;
  const TIconSource& source = IconSource();
  if (source.IndexFromPathByExt) {
    // A group with an icon extension takes whatever index comes back, even 0; its patterns are not
    // tried.
    if (!fExtensionForIcon.empty()) return fSystemIconIndex = source.IndexFromPathByExt(fExtensionForIcon);
    // Here an index of 0 or less counts as no icon and the next pattern is asked. Software
    // Development, which has no icon extension, starts with "*.*proj" and goes on to "*.a".
    for (const auto& pattern : fPatterns.Strings())
      if (int32_t index = source.IndexFromPathByExt(pattern); index > 0) return fSystemIconIndex = index;
  }
  return fSystemIconIndex = source.UnknownFileIconNumber ? source.UnknownFileIconNumber() : 0;
}

// ---- TFileTypeGroups -------------------------------------------------------------------------

TFileTypeGroups::TFileTypeGroups(TComparer pComparer) : fComparer(std::move(pComparer)) {}

// Appends at the very end, even behind a "*" group, and does not look for an existing caption. Use
// AddGroup to keep the last group last.
void TFileTypeGroups::Add(const std::string& pCaption, std::string_view pPatterns, const std::string& pDescription,
                          const std::string& pExtensionForIcon) {
  fItems.push_back(Make<TFileTypeGroup>(pCaption, pPatterns, pDescription, pExtensionForIcon));
}

Ref<IFileTypeGroup> TFileTypeGroups::GetItem(int pIndex) {
  // Widened before taking the absolute value, because the lowest int has no positive counterpart
  // in int. An index of -2 reads item 2.
  const size_t index = static_cast<size_t>(std::abs(static_cast<long long>(pIndex)));
  if (index >= fItems.size()) throw EArgumentOutOfRangeException("Argument out of range");
  return fItems[index];
}

// An index equal to the count is allowed and appends; negative indexes are refused here, unlike in
// GetItem.
void TFileTypeGroups::Insert(int pIndex, const Ref<IFileTypeGroup>& pGroup) {
  if (pIndex < 0 || static_cast<size_t>(pIndex) > fItems.size()) throw EArgumentOutOfRangeException("Argument out of range");
  fItems.insert(fItems.begin() + pIndex, pGroup);
}

// Drops only the list's reference; a group still held elsewhere lives on.
void TFileTypeGroups::Delete(int pIndex) {
  if (pIndex < 0 || static_cast<size_t>(pIndex) >= fItems.size()) throw EArgumentOutOfRangeException("Argument out of range");
  fItems.erase(fItems.begin() + pIndex);
}

bool TFileTypeGroups::Same(const Ref<IFileTypeGroup>& pLeft, const Ref<IFileTypeGroup>& pRight) const {
  return fComparer ? fComparer(pLeft, pRight) : pLeft.Get() == pRight.Get();
}

// Returns the first equal entry, or -1. What counts as equal depends on the comparer given to the
// constructor.
int TFileTypeGroups::IndexOf(const Ref<IFileTypeGroup>& pGroup) {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Same(fItems[i], pGroup)) return static_cast<int>(i);
  return -1;
}

// With three groups the new one gets index 2 and the former last group moves to 3. An empty list
// needs its own case, because Count() - 1 would be -1, which Insert refuses.
void TFileTypeGroups::AddGroup(const Ref<IFileTypeGroup>& pGroup) {
  Insert(fItems.empty() ? 0 : Count() - 1, pGroup);
}

// Ignores ASCII case and returns the first group when captions repeat, or null when none fits.
Ref<IFileTypeGroup> TFileTypeGroups::FindByCaption(std::string_view pCaption) {
  for (const auto& group : GetEnumerator())
    if (SameAsciiText(group->GetCaption(), pCaption)) return group;
  return nullptr;
}

// In the built-in list, a text that no other group matches reaches the "*" group at index 17. The
// result 0 may mean either a match in the first group or no match at all.
int TFileTypeGroups::IndexOfMatchingGroup(std::string_view pText) {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i]->GetPatterns().Matches(pText)) return static_cast<int>(i);
  return 0;
}

// A null source just empties the list. The copies start without a cached icon index.
void TFileTypeGroups::Assign(const Ref<IFileTypeGroups>& pSource) {
  // Without this check, Clear would empty the source before anything was copied.
  if (pSource.Get() == static_cast<IFileTypeGroups*>(this)) return;
  Clear();
  if (!pSource) return;
  for (const auto& group : pSource->GetEnumerator()) {
    auto copy = Make<TFileTypeGroup>(group->GetCaption(), std::string_view{}, group->GetDescription(),
                                     group->GetExtensionForIcon());
    // Copied list to list rather than through text, so that no entry is split at a delimiter.
    copy->GetPatterns().Assign(group->GetPatterns());
    // The caption is stored as the name of the pattern list, so it is set again after that list
    // was assigned.
    copy->GetPatterns().SetName(group->GetCaption());
    fItems.push_back(copy);
  }
}

// Compares the counts and looks up each group of the other list here, whatever its position.
// Without a comparer, copies made by Assign are not equal to their originals; SameContent compares
// by value.
bool TFileTypeGroups::Equals(const Ref<IFileTypeGroups>& pOther) {
  if (!pOther || pOther->Count() != Count()) return false;
  for (const auto& group : pOther->GetEnumerator())
    if (IndexOf(group) < 0) return false;
  return true;
}

// A null list counts as empty, and the loop then never touches it. Captions are compared with
// case, unlike in FindByCaption.
bool TFileTypeGroups::SameContent(const Ref<IFileTypeGroups>& pLeft, const Ref<IFileTypeGroups>& pRight) {
  const int count = pLeft ? pLeft->Count() : 0;
  if (count != (pRight ? pRight->Count() : 0)) return false;
  for (int i = 0; i < count; ++i) {
    Ref<IFileTypeGroup> l = pLeft->GetItem(i), r = pRight->GetItem(i);
    if (l->GetCaption() != r->GetCaption() || l->GetDescription() != r->GetDescription() ||
        l->GetExtensionForIcon() != r->GetExtensionForIcon() || l->GetPatterns().Strings() != r->GetPatterns().Strings())
      return false;
  }
  return true;
}

void TFileTypeGroups::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) pWriter.MoveToChildSection(pPrefix, TCreationOption::coIfNotExists);
  // Erased first, so that groups since removed from the list do not survive in the options.
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType(ObjectType());
  for (const auto& group : fItems) {
    // All groups use the same section name, so each needs a section of its own; ReadProperties
    // walks them as siblings.
    pWriter.MoveToChildSection("Item", TCreationOption::coAlways);
    pWriter.WriteString("Caption", group->GetCaption());
    pWriter.WriteString("Description", group->GetDescription());
    pWriter.WriteString("ExtensionForIcon", group->GetExtensionForIcon());
    pWriter.MoveToChildSection("Patterns", TCreationOption::coIfNotExists);
    pWriter.WriteStrings(group->GetPatterns().Strings());
    // One step out of "Patterns" and one out of "Item", so that the next group starts at the
    // list's level again.
    pWriter.MoveToParentSection();
    pWriter.MoveToParentSection();
  }
  if (!pPrefix.empty()) pWriter.MoveToParentSection();
}

// The result tells whether patterns were read for at least one group, not whether groups were
// found. If the prefix section is missing, the list stays as it was; otherwise it is cleared
// first.
bool TFileTypeGroups::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  bool result = false;
  Clear();
  if (pReader.MoveToFirstChild()) {
    do {
      // Declared inside the loop, so a missing value stays empty instead of repeating the previous
      // group's.
      std::string caption, description, extension;
      pReader.ReadString("Caption", caption);
      pReader.ReadString("Description", description);
      pReader.ReadString("ExtensionForIcon", extension);
      std::vector<std::string> strings;
      if (pReader.SectionExists("Patterns") && pReader.MoveToChildSection("Patterns", TCreationOption::coNever)) {
        // ReadStrings stands on the left of the "||" so that it still runs once an earlier group
        // has set the result.
        result = pReader.ReadStrings(strings) || result;
        pReader.MoveToParentSection();
      }
      // Joined by ";" and split again as the text assignment does; entries are not quoted, so
      // quotes never end up inside a pattern.
      std::string text;
      for (const auto& s : strings) {
        if (!text.empty()) text += TCustomPatterns::Delimiter;
        text += s;
      }
      Add(caption, text, description, extension);
    } while (pReader.MoveToNextSibling());
    // The reader still stands on a child after the loop; this returns it to the section of the
    // list.
    pReader.MoveToParentSection();
  }
  if (!pPrefix.empty()) pReader.MoveToParentSection();
  return result;
}

TStandardFileTypes::TStandardFileTypes(TComparer pComparer) : TFileTypeGroups(std::move(pComparer)) {
  for (const auto& group : cBuiltInGroups) Add(group.Caption, group.Patterns, group.Description, group.ExtensionForIcon);
}

// ---- Provider --------------------------------------------------------------------------------

Ref<IFileTypeGroups> TDSMFileTypeGroupsProvider::CurrentFileTypeGroups() {
  // The source runs while the lock is held, so it must not call back into this provider:
  // std::mutex cannot be locked twice by one thread. The built-in list is created once and shared
  // by its callers, so changes to it are seen by all of them.
  std::lock_guard guard(ProviderLock());
  if (ProviderSource()) return ProviderSource()();
  static const Ref<IFileTypeGroups> builtIn = Make<TStandardFileTypes>();
  return builtIn;
}

// Passing an empty function brings back the built-in list.
void TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource(std::function<Ref<IFileTypeGroups>()> pSource) {
  std::lock_guard guard(ProviderLock());
  ProviderSource() = std::move(pSource);
}

// The source lives in static state, not in the provider object, so it can be set before or after
// this registration.
void RegisterFileTypeGroupsProvider() {
  TKivGlobalContainer::RegisterType<IFileTypeGroupsProvider, TDSMFileTypeGroupsProvider>().AsSingleton();
}

} // namespace kiv
