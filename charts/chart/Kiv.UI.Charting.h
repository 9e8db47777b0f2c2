// Bar, line and pie chart controls over Qt Charts. Presenters fill a control through IKivChart and
// the default series (IKivSeries) between BeginEdit and EndEdit; EndEdit draws. Segments are kept
// in the control's own list, so hit tests, hints, sorting, the collected "others" segment and image
// export all work from one data set, whatever Qt Charts does with its items.
//
// Threads: main thread only (widgets).
#pragma once

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QChart;
class QMenu;
class QAction;

namespace kiv {

// Colours cross the interface as ARGB (0xAARRGGBB).
using TArgb = uint32_t;

struct TKivMouseEvent {
  int X = 0, Y = 0;              // client coordinates
  int Index = -1;                // segment hit; -1 the collected segment, -2 free space
  bool DoubleClick = false;
  bool NoSegment = true;         // nothing was hit
  Qt::MouseButton Button = Qt::LeftButton;
};

struct TKivHintEvent {
  std::string Text;              // the segment's name; handlers may replace it
  int Index = -1;
  double Value = 0;
  double Percentage = 0;
  bool NoHint = false;
};

// Key codes and modifier flags in the values the chart reports: Shift 0x10000, Ctrl 0x20000,
// Alt 0x40000; letters and digits as their upper-case character code, Enter 13, Delete 46.
struct TKivKeyEvent {
  int KeyCode = 0;
  int Modifiers = 0;
};

struct TOthersSegmentProperties {
  double Threshold = 0;          // per cent: segments below it are collected
  std::string Caption = "Others";
  std::string LabelFormat;
  TArgb Color = 0xFF808080;
  std::string TooManyValuesMessage;
  std::string CannotBeDrawnMessage;
  int32_t ValueLimit = 0;        // 0: no limit
  int32_t FurtherNumber = 0;
};

struct TKivSegment {
  double Value = 0;
  double Position = 0;           // the index the presenter gave; -2 the free space
  std::string Name;              // legend and hint
  TArgb Color = 0;
  std::string Text;              // drawn on the segment; "#PERCENT{P1}" becomes the share
};

// Chart-wide option numbers of setOption.
enum TKivChartOption : int {
  coThreeD = 0, coAntialias = 2, coLegend = 3, coVerticalGrid = 4, coHorizontalGrid = 5,
  coAnimations = 9, coNavigateUp = 10, coGridLines = 11, coDarkMode = 12
};
// Series option numbers of SetSeriesOption.
enum TKivSeriesOption : int { soShowLabels = 2, soSegmentGradient = 4, soShowNames = 5 };

class IKivSeries {
public:
  virtual ~IKivSeries() = default;
  virtual std::string Get_SeriesTitle() = 0;
  virtual void Set_SeriesTitle(const std::string& pTitle) = 0;
  virtual TArgb Get_SeriesColor() = 0;
  virtual void Set_SeriesColor(TArgb pColor) = 0;
  virtual int Get_ValueCount() = 0;
  // (0, 0) by name ascending; (2, 1) by value descending.
  virtual void Sort(int pBy, int pDirection) = 0;
  virtual void AddValue(double pX, double pY, const std::string& pLabel) = 0;
  virtual void AddValueWithLabel(double pValue, double pPosition, const std::string& pName, TArgb pColor,
                                 const std::string& pText) = 0;
  virtual void SetSeriesOption(int pOption, bool pValue) = 0;
  virtual TOthersSegmentProperties& Get_OthersSegment() = 0;
  // -1 colours every segment of a bar chart and the collected segment of a pie, -2 the free space.
  virtual void SetSegmentColor(int pIndex, TArgb pColor) = 0;
  virtual const std::vector<TKivSegment>& Segments() const = 0;
};

class IKivChart {
public:
  virtual ~IKivChart() = default;
  virtual std::string Get_Title() = 0;
  virtual void Set_Title(const std::string& pTitle) = 0;
  virtual int Get_Zoom() = 0;
  virtual void Set_Zoom(int pZoom) = 0;
  virtual std::string Get_AxisXFormat() = 0;
  virtual void Set_AxisXFormat(const std::string& pFormat) = 0;
  virtual std::string Get_AxisYFormat() = 0;
  virtual void Set_AxisYFormat(const std::string& pFormat) = 0;
  virtual void Reset() = 0;
  virtual IKivSeries* AddSeries() = 0;
  virtual void setBackground(TArgb pFirst, TArgb pSecond) = 0;
  virtual void setOption(int pOption, bool pValue) = 0;
  virtual bool GetOption(int pOption) const = 0;
  // Writes the picture at that size; the type follows the file's extension. Raises on failure and
  // leaves no partial file.
  virtual void ExportWithResolution(const std::string& pFileName, int pWidth, int pHeight) = 0;
  virtual void ExportToClipBoard() = 0;
  virtual void SetFontSize(float pPoints) = 0;
  virtual float GetFontSize() const = 0;
  virtual void BeginEdit() = 0;
  virtual void EndEdit() = 0;
  virtual void DisposeControl() = 0;
};

class IKivChartControl : public IKivChart {
public:
  virtual QWidget* Widget() = 0;
  virtual QMenu* GetPopupMenu() = 0;
  virtual QAction* GetPopUpShellAnchor() = 0;
  virtual IKivSeries* Series() = 0;
  virtual void SetHint(const std::string& pHint) = 0;
  std::function<void(TKivMouseEvent&)> OnKivClick;
  std::function<void(TKivHintEvent&)> OnKivHint;
  std::function<void(TKivKeyEvent&)> OnKivKey;
  std::function<void()> OnPropertyChanged;
};

class TKivBaseChart : public QWidget, public IKivChartControl {
public:
  enum class TKind { Bar, Line, Pie };
  ~TKivBaseChart() override;

  TKind Kind() const noexcept { return fKind; }
  QWidget* Widget() override { return this; }
  QMenu* GetPopupMenu() override { return fPopupMenu; }
  void SetPopupMenu(QMenu* pMenu) { fPopupMenu = pMenu; }
  QAction* GetPopUpShellAnchor() override { return fShellAnchor; }
  void SetPopUpShellAnchor(QAction* pAnchor) { fShellAnchor = pAnchor; }
  IKivSeries* Series() override;
  void SetHint(const std::string& pHint) override;
  std::string GetHint() const;

  std::string Get_Title() override;
  void Set_Title(const std::string& pTitle) override;
  int Get_Zoom() override;
  void Set_Zoom(int pZoom) override;
  std::string Get_AxisXFormat() override;
  void Set_AxisXFormat(const std::string& pFormat) override;
  std::string Get_AxisYFormat() override;
  void Set_AxisYFormat(const std::string& pFormat) override;
  void Reset() override;
  IKivSeries* AddSeries() override;
  void setBackground(TArgb pFirst, TArgb pSecond) override;
  void setOption(int pOption, bool pValue) override;
  bool GetOption(int pOption) const override;
  void ExportWithResolution(const std::string& pFileName, int pWidth, int pHeight) override;
  void ExportToClipBoard() override;
  void SetFontSize(float pPoints) override;
  float GetFontSize() const override;
  void BeginEdit() override;
  void EndEdit() override;
  void DisposeControl() override;

  // The picture at a size, as export writes it.
  QImage Render(int pWidth, int pHeight);
  // Pie: the slices' labels as that picture places them (in its pixels), or told by the legend
  // where the picture is too narrow for labels beside the pie.
  struct TPieLabel {
    std::string Text;
    QRectF Box;
    bool InLegend;
  };
  std::vector<TPieLabel> PieLabels(int pWidth, int pHeight);
  // The segment under a client point (-1 the collected segment, -2 free space), or none.
  bool HitTest(QPoint pPoint, int& pIndex);
  // The client point in the middle of a drawn segment (of the collected one for -1).
  bool SegmentCenter(int pIndex, QPoint& pPoint);
  // Drawn segments in drawing order, with the collected and free-space segments at their place.
  struct TDrawnSegment {
    int Index;                   // position of the segment, -1 collected, -2 free space
    double Value;
    std::string Name;
    std::string Label;
    TArgb Color;
  };
  std::vector<TDrawnSegment> DrawnSegments();
  QChart* Chart();

  // Bars per visible interval (bar and line charts).
  int Get_SegmentsPerInterval();
  void Set_SegmentsPerInterval(int pValue);
  // Bars: 0 vertical, 1 horizontal. Style is kept for the options that name it.
  int Get_Orientation();
  void Set_Orientation(int pValue);
  int Get_Style();
  void Set_Style(int pValue);
  // Pie: the selected slices (positions), the collecting threshold and its collected value.
  std::vector<int> Get_Selected();
  void Set_Selected(const std::vector<int>& pSelected);
  double Get_Threshold();
  void Set_Threshold(double pValue);
  bool Get_isDoughnut();
  void Set_isDoughnut(bool pValue);
  double Get_CollectedValue();
  // Line: markers, the zero point on the value axis, even spacing of the moments (equalization above
  // 0: the points one step apart in their order, whatever their times), and the data as text.
  bool Get_ShowMarkers();
  void Set_ShowMarkers(bool pValue);
  bool Get_ShowZeroPoint();
  void Set_ShowZeroPoint(bool pValue);
  double Get_Equalization();
  void Set_Equalization(double pValue);
  std::string CreateTextualRepresentation();
  // A series at the mean of another's values, at each of its moments; the mark format is drawn at
  // its last point ("#VALY{#,##0.#}" becomes the mean, the rest stays as written).
  IKivSeries* AddAverageSeries(IKivSeries* pOf, const std::string& pTitle, const std::string& pMarkFormat);
  // A horizontal line across the time axis at a value, named in the legend and at its right end.
  void PaintLine(double pValue, const std::string& pLabel, TArgb pColor);
  // The value of a line's point as its mark is drawn: the label given to AddValue.
  struct TLineMark {
    int Series;
    int Point;
    std::string Text;
  };
  std::vector<TLineMark> LineMarks();
  // Per series: the title and the values of its points, in order (tests and the text form).
  std::vector<std::pair<std::string, std::vector<double>>> LineValues();
  // Bars: the one bar drawn in its own colour (none: -1).
  void SetHighlightedSegment(int pIndex, TArgb pColor);

protected:
  explicit TKivBaseChart(TKind pKind, QWidget* pParent);
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  bool event(QEvent* pEvent) override;

private:
  void Rebuild();
  // Lays the chart out at a size, draws it and shows pLookAt the laid-out chart.
  QImage Draw(int pWidth, int pHeight, const std::function<void(QChart*)>& pLookAt);
  void Click(QMouseEvent* pEvent, bool pDouble);
  struct TImpl;
  std::unique_ptr<TImpl> d;
  TKind fKind;
  QMenu* fPopupMenu = nullptr;
  QAction* fShellAnchor = nullptr;
};

class TKivBarChart : public TKivBaseChart {
public:
  explicit TKivBarChart(QWidget* pParent = nullptr) : TKivBaseChart(TKind::Bar, pParent) {}
};
class TKivLineChart : public TKivBaseChart {
public:
  explicit TKivLineChart(QWidget* pParent = nullptr) : TKivBaseChart(TKind::Line, pParent) {}
};
class TKivPieChart : public TKivBaseChart {
public:
  explicit TKivPieChart(QWidget* pParent = nullptr) : TKivBaseChart(TKind::Pie, pParent) {}
};

// "#PERCENT{P1}" replaced by the share with one decimal ("12.5 %").
std::string ExpandChartLabel(const std::string& pText, double pPercent);

} // namespace kiv
