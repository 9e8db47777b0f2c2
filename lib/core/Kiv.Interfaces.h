// The program-wide small capability interfaces and shared enumerations. A capability is found
// at run time with Supports/Query.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// The enumerations here number their values from 0 in the order written, so a value inserted in
// the middle shifts those after it.
enum class TMarkState : uint8_t { ms_All, ms_Checked, ms_Selected, ms_UnChecked, ms_UnSelected, ms_UnSpecified };
enum class TCreationOption : uint8_t { coNever, coIfNotExists, coAlways };
enum class TDriveType : uint8_t { dtUnknown, dtNoRootDir, dtRemovable, dtFixed, dtRemote, dtCdRom, dtRamDisk };
enum class TImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };
// Travels with the item through IObservable::Notify and IObserver::ReceiveNotification, so an
// observer tells the kinds of change apart by this value and not by separate methods.
enum class TElementOperation : uint8_t { tvoInvalid, tvoAdd, tvoRemove, tvoChanged, tvoFinished };

// Inherits IInterface virtually, as the other capabilities do directly or through a base, so that
// one object can implement several of them and still hold a single IInterface part. A non-virtual
// link would make the conversion to IInterface ambiguous.
class ICancellationIndicator : public virtual IInterface {
public:
  // Only answers a question: the running operation has to ask it from time to time and stop by
  // itself.
  virtual bool IsCancellationRequested() = 0;
};

class IRefreshable : public virtual IInterface {
public:
  virtual void Refresh() = 0;
};

class IProgressive : public virtual IInterface {
public:
  // Percent 0..100, or -1 while it cannot be told.
  virtual int GetProgress() = 0;
};

class IPrintable : public virtual IInterface {
public:
  virtual void Print() = 0;
};

class IExecutable : public virtual IInterface {
public:
  virtual void Execute() = 0;
};

class IHasTitle : public virtual IInterface {
public:
  virtual std::string GetTitle() = 0;
  virtual std::string GetSubtitle() = 0;
};

class IPathNavigator : public virtual IInterface {
public:
  virtual void NavigateToPath(const std::string& pPath) = 0;
};

class ICanNavigateUp : public virtual IInterface {
public:
  virtual void NavigateUp() = 0;
};

class IZoomable : public virtual IInterface {
public:
  virtual int GetZoom() = 0;
  virtual void SetZoom(int pZoom) = 0;
  virtual int GetMaxZoom() = 0;
  virtual int GetMinZoom() = 0;
};

class ISelectable : public virtual IInterface {
public:
  virtual void SelectAll() = 0;
  virtual void InvertSelection() = 0;
  virtual void ClearSelection() = 0;
};

class IExpandable : public virtual IInterface {
public:
  // Positive expands all top-level rows, otherwise collapses them.
  virtual void ExpandAll(int pLevel) = 0;
};

class IRenamable : public virtual IInterface {
public:
  virtual bool CanRename() = 0;
  virtual bool Rename(const std::string& pNewName) = 0;
};

class ISupportsScrollbar : public virtual IInterface {
public:
  // pVertical: true for the vertical bar, false for the horizontal one.
  virtual bool IsScrollBarVisible(bool pVertical) = 0;
  virtual int GetScrollBarHeight(bool pVertical) = 0;
  virtual int GetScrollBarWidth(bool pVertical) = 0;
};

class IImageProvider : public virtual IInterface {
public:
  // Index into the provider's image list; -1 for none.
  virtual int GetImage(TImageKind pKind) = 0;
};

class IHasErrorMessage : public virtual IInterface {
public:
  virtual std::string ErrorMessage() = 0;
};

class IValidate : public virtual IHasErrorMessage {
public:
  virtual bool IsValid() = 0;
};

// IsValid and ErrorMessage, which come from IValidate, take no argument, so the value has to be
// handed over with SetValue before they are asked.
template <class T>
class IValueValidator : public virtual IValidate {
public:
  virtual void SetValue(const T& pValue) = 0;
  virtual T GetValue() = 0;
};

class ISanitize : public virtual IInterface {
public:
  virtual void Sanitize() = 0;
};

class IHasStringRepresentation : public virtual IInterface {
public:
  virtual std::string ToString() = 0;
  virtual std::string ToDisplayString() = 0;
};

class IClassType : public virtual IInterface {
public:
  virtual std::string ClassType() = 0;
};

class IDisposeToken : public virtual IDisposable {
public:
  virtual bool IsDisposed() = 0;
};

class IHandle : public virtual IDisposable {
public:
  virtual intptr_t GetHandle() = 0;
  virtual bool IsValid() = 0;
  // Returns nothing, unlike IsValid, so an implementation can report a bad handle only by throwing
  // or through some state of its own.
  virtual void CheckValid() = 0;
};

class IPending : public virtual IInterface {
public:
  virtual bool IsPending() = 0;
};

// Markers: an enumerator whose calls are slow, and one that must be driven by one thread.
class IHighLatency : public virtual IInterface {};
// Has no methods, like the marker above: the type itself is the message, and a consumer learns it
// by asking the object for this interface.
class ISingleThreaded : public virtual IInterface {};

class IEmailPage : public virtual IInterface {
public:
  virtual void ShowEmailPage() = 0;
};

class IPrintSetupPage : public virtual IInterface {
public:
  virtual void ShowPrintSetupPage() = 0;
};

class ICryptProvider : public virtual IInterface {
public:
  virtual std::string Encrypt(const std::string& pPlain) = 0;
  virtual std::string Decrypt(const std::string& pProtected) = 0;
};

// Derives from ICancellationIndicator, so a worker that only has to notice a cancellation can take
// that narrow interface, while the code driving the display uses this one.
class IKivProgressControl : public virtual ICancellationIndicator {
public:
  virtual int GetMax() = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetMax(int pMax) = 0;
  virtual void SetCaption(const std::string& pCaption) = 0;
  // Sets an absolute position, whereas StepIt moves relative to the present one.
  virtual void SetPosition(int pPosition) = 0;
  virtual void SetMarquee(bool pMarquee) = 0;
  virtual bool GetMarquee() = 0;
  // Advances by pDelta; a non-empty line replaces the first or second text line.
  virtual void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) = 0;
  virtual void Show() = 0;
  virtual void Close() = 0;
  virtual void Cancel() = 0;
};

// A progress display that can offer the user to hold the operation it shows: the handler is told
// each change (true held, false going on), on the thread that shows the display.
class IPausableProgress : public virtual IInterface {
public:
  // The handler is called after this method has returned, so whatever it captures by reference has
  // to live for as long as the display may still call it.
  virtual void OfferPause(std::function<void(bool pPaused)> pOnChange) = 0;
};

class IStatusProgress : public virtual IKivProgressControl {
public:
  virtual std::string GetStatusCaption() = 0;
  virtual void SetStatusCaption(const std::string& pCaption) = 0;
};

// Declared here and not included, because Kiv.Interfaces.Options.h itself includes this header and
// the two would form a cycle. The references below need no more than the declaration.
class IOptionsReaderWriter;

// No parameter names a section, and the store keeps a current one. The caller therefore has to
// stand in the same section before ReadProperties as it did before WriteProperties.
class IKIVSerializable : public virtual IInterface {
public:
  virtual void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) = 0;
  virtual bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) = 0;
};

class IVolumeInformation : public virtual IInterface {
public:
  virtual std::string GetVolumeName() = 0;
  virtual uint32_t GetClusterSize() = 0;
  virtual uint32_t GetVolumeSerialNumber() = 0;
  virtual TDriveType GetDriveType() = 0;
  virtual std::string GetFileSystem() = 0;
  virtual bool GetFoldersOccupySpace() = 0;
  virtual uint32_t GetFlags() = 0;
  virtual uint64_t GetTotalSize() = 0;
  virtual uint64_t GetFreeSpace() = 0;
  virtual bool IsValid() = 0;
};

// Each T makes a separate interface, here and in the templates below: ICheckable<A> does not
// convert to ICheckable<B>, even where A converts to B.
template <class T>
class ICheckable : public virtual IInterface {
public:
  virtual void SetChecked(const T& pItem, bool pChecked) = 0;
  virtual bool Checked(const T& pItem) = 0;
  virtual int GetCheckedCount() = 0;
  virtual void Checkall(bool pChecked) = 0;
};

// Reading the parent is kept apart from changing it: code that only walks upwards can ask for this
// interface, and IChild adds SetParent.
template <class T>
class IHasParent : public virtual IInterface {
public:
  virtual T GetParent() = 0;
};

template <class T>
class IChild : public virtual IHasParent<T> {
public:
  virtual void SetParent(const T& pParent) = 0;
};

template <class T>
class IParent : public virtual IInterface {
public:
  virtual std::vector<T> GetChildren() = 0;
};

template <class T>
class IHighlight : public virtual IInterface {
public:
  virtual void SetHighlighted(const T& pElement) = 0;
};

template <class T>
class IUpdateQueue : public virtual IInterface {
public:
  virtual void Enqueue(const T& pElement) = 0;
  // Returns a vector by value, so the caller can go through the elements while further ones are
  // enqueued.
  virtual std::vector<T> TakeAll() = 0;
  virtual void Clear() = 0;
};

// Clone returns T by value, so T cannot be an abstract class; for objects used through an
// interface it has to be a handle type such as a Ref.
template <class T>
class ICloneable : public virtual IInterface {
public:
  virtual T Clone() = 0;
};

template <class T>
class IObserver : public virtual IInterface {
public:
  virtual void ReceiveNotification(const T& pItem, TElementOperation pOperation) = 0;
};

template <class T>
class IObservable : public virtual IDisposable {
public:
  virtual void Attach(const Ref<IObserver<T>>& pObserver) = 0;
  // Takes the observer itself and no token, so a subscriber has to keep a reference to the object
  // it attached in order to detach it later.
  virtual void Detach(const Ref<IObserver<T>>& pObserver) = 0;
  virtual void Notify(const T& pItem, TElementOperation pOperation) = 0;
};

} // namespace kiv
