// The icons every window draws from: one shared collection of the program's icons by name, image
// lists per size bucket and per program form, and dark-theme variants made on demand.
#pragma once

#include <QIcon>
#include <QObject>

#include <map>
#include <memory>
#include <string>

class QWidget;

namespace kiv {

class TKivImageCollection;
struct TCustomizeIconEventArgs;

// A view of the shared collection at one picture size.
class TKivImageList : public QObject {
public:
  TKivImageList(TKivImageCollection& pCollection, int pSize, QObject* pOwner);
  TKivImageCollection& Collection() const { return fCollection; }
  int Width() const { return fSize; }
  int Height() const { return fSize; }

private:
  TKivImageCollection& fCollection;
  int fSize;
};

class TKivResources {
public:
  // One instance only: a second raises EInvalidOperation.
  TKivResources();
  ~TKivResources();
  TKivResources(const TKivResources&) = delete;
  TKivResources& operator=(const TKivResources&) = delete;
  static TKivResources& Instance();

  TKivImageCollection& ImageCollection();
  // The index of a named icon (the icon theme's, else the program's own), added on first use;
  // -1 when no picture of that name exists.
  int IndexOf(const std::string& pName);

  // 16, 24, 32, 48 or 64: the bucket the size falls in.
  static int SizeBucket(int pSize);
  TKivImageList* GetImageListForSize(int pSize);
  // The 16- and 32-pixel lists of the control's form: kept in a program form, new (owned by
  // the control) for any other.
  TKivImageList* GetVirtualImageList(QWidget* pControl);
  TKivImageList* GetVirtualImageListLarge(QWidget* pControl);

  // The brightened variant of an icon, made once; the default variants are made together.
  int GetDarkModeIndex(int pIndex);
  // The variant under a dark style (window colour grey value at most 160), else the index.
  int GetIndexForCurrentTheme(int pIndex);
  // The named icon of the collection as the current style wants it; null when there is none.
  QIcon IconForCurrentTheme(const std::string& pName);

  // The icon and caption of SharePoint and Google Drive addresses and of the suggested paths;
  // pSender is the asking widget, or none.
  void GetCustomIconForPath(void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pArgs);
  // What the program's handler of custom icons answers for the path, asked by the control: false
  // when it leaves the path alone; else the icon (null when it names none) and the caption
  // (empty when it keeps the control's own).
  static bool CustomIconForPath(QWidget* pControl, const std::string& pPath, QIcon& pIcon, std::string& pCaption);

private:
  TKivImageList* FormList(QWidget* pControl, int pSize, const char* pName);

  std::unique_ptr<TKivImageCollection> fCollection;
  std::map<std::string, int> fNamedIndexes;
  std::map<int, TKivImageList*> fSizedImageListCache;
  std::map<int, int> fDarkModeIndexMapper;
  bool fDefaultVariantsAdded = false;
  QObject fOwner;
};

} // namespace kiv
