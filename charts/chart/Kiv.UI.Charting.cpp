/*
 * Holds the data of a pie, bar or line chart and draws it with Qt Charts. Values, options and
 * colours are only stored; Rebuild throws the old QChart away and fills a new one from them, and
 * BeginEdit and EndEdit gather many changes into one such fill. Hit tests, hints, clicks and the
 * legend rely on DrawnSegments giving the segments in the order in which Rebuild added them.
 * Pictures, the clipboard and label queries go through Draw, which runs the same Rebuild against a
 * temporary view. Two extra graphics items paint the marks of lines and the labels of pies from
 * the plot area as it is at that time.
 */
#include "charts/chart/Kiv.UI.Charting.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QImageWriter>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QPointer>
#include <QPolygonF>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QBuffer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace kiv {

namespace {

// fromRgba keeps the alpha byte; building a QColor straight from the number would make every
// colour opaque.
QColor FromArgb(TArgb c) { return QColor::fromRgba(c); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Lines(const std::string& s) { return Q(s).replace("\r\n", "\n"); }
// Chart titles are rich text: line breaks become <br>.
QString TitleText(const std::string& s) {
  // Escaped before the breaks are put in: the other way round the <br> would be escaped too, and a
  // title holding "<" would be read as markup.
  return "<center>" + Lines(s).toHtmlEscaped().replace("\n", "<br>") + "</center>";
}

// "{#,##0.##} MB" → "%.2f MB"; "{#,##0}" → "%.0f".
QString AxisLabelFormat(const std::string& pFormat) {
  // The part between the braces gives the decimals: in "{#,##0.##} MB" the body has 8 characters
  // with the dot at 5, so 8 - 5 - 1 = 2. Without a pair of braces in this order the result is a
  // plain whole number without a unit.
  const size_t open = pFormat.find('{'), close = pFormat.find('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return "%.0f";
  const std::string body = pFormat.substr(open + 1, close - open - 1);
  const size_t dot = body.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(body.size() - dot - 1);
  // The result is a printf format, so a percent sign of the unit must be doubled to be printed as
  // itself.
  QString suffix = Q(pFormat.substr(close + 1)).replace("%", "%%");
  return QString("%.%1f").arg(decimals) + suffix;
}

// The unit written after the number of an axis format: "{#,##0.##} MB" gives " MB".
QString AxisLabelSuffix(const std::string& pFormat) {
  const size_t close = pFormat.find('}');
  return close == std::string::npos ? QString() : Q(pFormat.substr(close + 1));
}

// An axis over [pMin, pMax] in round steps (1, 2, 2.5 or 5 times a power of ten), at most
// pMaxTicks intervals, with as many decimals as the step needs.
struct TNiceScale {
  double Min = 0, Max = 1, Step = 1;
  int Ticks = 2, Decimals = 0;
};

// For 0 to 87 the raw step is 87 / 5 = 17.4 and its power of ten is 10; 1 x 10 is too small and 2
// x 10 is enough, so the step is 20, the axis runs from 0 to 100 and has 6 ticks.
TNiceScale NiceScale(double pMin, double pMax, int pMaxTicks = 5) {
  TNiceScale scale;
  // An empty or reversed range is widened first, since the logarithm below needs a positive step:
  // 4 to 4 becomes 4 to 8, and 0 to 0 becomes 0 to 1.
  if (!(pMax > pMin)) pMax = pMin + (pMin != 0 ? std::abs(pMin) : 1.0);
  const double raw = (pMax - pMin) / std::max(1, pMaxTicks);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power * 10;
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= f * power * (1 + 1e-9)) {
      step = f * power;
      break;
    }
  scale.Step = step;
  // The small tolerances catch rounding: 0.3 / 0.1 comes out just below 3, and a bare floor would
  // start the axis a whole step too low. The upper end is guarded the same way against a step too
  // many.
  scale.Min = std::floor(pMin / step + 1e-9) * step;
  scale.Max = std::ceil(pMax / step - 1e-9) * step;
  if (scale.Max <= scale.Min) scale.Max = scale.Min + step;
  scale.Ticks = static_cast<int>(std::lround((scale.Max - scale.Min) / step)) + 1;
  // Counts how often the step's fraction must be shifted left until nothing remains: 0.25 leaves
  // 0.5, then 0, so 2 decimals. The limit of 6 ends the loop for fractions that never come out
  // even in binary.
  double fraction = step - std::floor(step);
  scale.Decimals = 0;
  while (fraction > 1e-9 && scale.Decimals < 6) {
    fraction *= 10;
    fraction -= std::floor(fraction + 1e-9);
    ++scale.Decimals;
  }
  return scale;
}

// The locale the axes write their numbers in: the C one, unless the program shows numbers with
// the user's separators.
QLocale AxisLocale() {
  // Point and comma as separators mean the C locale; any other pair switches to the system's
  // locale. Group separators are left out there, as the C locale writes none either.
  const TFormatSettings& numbers = GetDisplayNumberSettings();
  if (numbers.DecimalSeparator == '.' && numbers.ThousandSeparator == ',') return QLocale::c();
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

// The user's short date in Qt's notation ("dd.MM.yyyy"; "yyyy-MM-dd" in the C locale).
QString AxisDateFormat() {
  // Translates letter by letter: "dd/mm/yyyy" with the separator "." becomes "dd.MM.yyyy". The
  // month must be a capital M, because Qt reads a small m as minutes.
  const TLocaleFormatSettings settings = GetLocaleFormatSettings();
  QString format;
  for (char c : settings.ShortDateFormat) {
    if (c == '/') format += Q(settings.DateSeparator);
    else if (c == 'm' || c == 'M') format += 'M';
    else if (c == 'd' || c == 'D') format += 'd';
    else if (c == 'y' || c == 'Y') format += 'y';
    else format += QChar(c);
  }
  return format.isEmpty() ? QString("yyyy-MM-dd") : format;
}

// Range and tick count belong together: the scale's ticks fall on its round steps only when both
// come from the same TNiceScale. The decimals follow the step, and only the unit is taken from the
// format.
void ApplyNiceScale(QValueAxis* pAxis, const TNiceScale& pScale, const std::string& pFormat) {
  pAxis->setRange(pScale.Min, pScale.Max);
  pAxis->setTickCount(pScale.Ticks);
  pAxis->setLabelFormat(QString("%.%1f").arg(pScale.Decimals) + AxisLabelSuffix(pFormat).replace("%", "%%"));
}

// TDateTime days (from 1899-12-30) as a moment.
QDateTime FromDateTimeDays(double pDays) {
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  // Rounded, not cut, to whole milliseconds: a fraction of a day is seldom exact in binary, and
  // cutting could show the moment just before the one meant.
  return epoch.addMSecs(static_cast<qint64>(std::llround(pDays * 86400000.0)));
}

// The marks of line points, painted where the points are at paint time, so that they follow
// every layout and resize of the chart.
// The size of the markers of a line's points.
constexpr int cMarkerSize = 9;

// A child item of the chart, so it is deleted with it. The marks point to series that the same
// chart owns, and they must not be kept for another chart.
class TMarkLayer final : public QGraphicsItem {
public:
  struct TMark {
    QAbstractSeries* Series;
    QPointF Value;
    QString Text;
    QColor Color;
    // The text ends at the point instead of being centred on it. Level lines use it, as their mark
    // sits at the right edge of the plot.
    bool RightOfPoint;
  };
  TMarkLayer(QChart* pChart, QFont pFont) : QGraphicsItem(pChart), fChart(pChart), fFont(std::move(pFont)) { setZValue(20); }
  std::vector<TMark> Marks;
  QRectF boundingRect() const override { return fChart->boundingRect(); }
  void paint(QPainter* pPainter, const QStyleOptionGraphicsItem*, QWidget*) override {
    pPainter->setFont(fFont);
    const QFontMetrics metrics(fFont);
    for (const TPlaced& p : Layout(metrics)) {
      pPainter->setPen(p.Color);
      pPainter->drawText(QPointF(p.Box.left(), p.Box.bottom() - metrics.descent()), p.Text);
    }
  }

  struct TPlaced {
    QString Text;
    QRectF Box;
    QColor Color;
  };
  // Above its point, else below it; a mark that would cover one placed before is left out, so
  // that close lines never print their figures over each other.
  std::vector<TPlaced> Layout(const QFontMetrics& pMetrics) const {
    std::vector<TPlaced> placed;
    const QRectF area = fChart->plotArea();
    for (const TMark& m : Marks) {
      const QPointF at = fChart->mapToPosition(m.Value, m.Series);
      // A point outside the plot gets no mark. The one pixel of slack keeps points that lie
      // exactly on the edge, where rounding may put them just outside.
      if (!area.adjusted(-1, -1, 1, 1).contains(at)) continue;
      const int width = pMetrics.horizontalAdvance(m.Text);
      double x = m.RightOfPoint ? at.x() - width : at.x() - width / 2.0;
      // Moves the text back inside the plot sideways. The inner max matters when the text is wider
      // than the plot: std::clamp is undefined when its upper bound is below its lower one.
      x = std::clamp(x, area.left(), std::max(area.left(), area.right() - width));
      const double height = pMetrics.height();
      // Clear of the point's marker, and inside the plot, away from the axis' labels.
      const double gap = cMarkerSize;
      // Tries above the point first, then below. A mark that finds no room in either place is not
      // added, and since marks are placed in the order of the list, the earlier one wins.
      for (const double top : {at.y() - gap - height, at.y() + gap}) {
        const QRectF box(x, top, width, height);
        if (box.bottom() > area.bottom() + 1 ||
            std::any_of(placed.begin(), placed.end(), [&](const TPlaced& p) { return p.Box.intersects(box); }))
          continue;
        placed.push_back({m.Text, box, m.Color});
        break;
      }
    }
    return placed;
  }

private:
  QChart* fChart;
  QFont fFont;
};

// The labels of a pie's slices in a column on each side of the pie, each joined to its slice by an
// arm. No text is cut: the pie is made small enough that the widest label fits beside it.
class TPieLabelLayer final : public QGraphicsObject {
public:
  struct TLabel {
    int Slice;
    QString Text;
  };
  struct TPlaced {
    QString Text;
    QRectF Box;
    QPolygonF Arm;
    bool Right;
  };
  // pLargestPie is the pie size as a share of the plot's smaller side, and FitPie does not go
  // above it. The slice numbers in pLabels are places in the series, so slices must not be
  // reordered or removed afterwards.
  TPieLabelLayer(QChart* pChart, QPieSeries* pSeries, QFont pFont, QColor pColor, double pLargestPie,
                 std::vector<TLabel> pLabels)
      : QGraphicsObject(pChart), fChart(pChart), fSeries(pSeries), fFont(std::move(pFont)), fColor(pColor),
        fLargestPie(pLargestPie), fLabels(std::move(pLabels)) {
    setZValue(20);
    // The labels need room measured against the plot area, so the pie is fitted again whenever the
    // layout changes it. The connection ends with this object.
    connect(pChart, &QChart::plotAreaChanged, this, [this] { FitPie(); });
  }

  QRectF boundingRect() const override { return fChart->boundingRect(); }

  void paint(QPainter* pPainter, const QStyleOptionGraphicsItem*, QWidget*) override {
    pPainter->setFont(fFont);
    for (const TPlaced& p : Layout()) {
      pPainter->setPen(QPen(fColor, 1));
      pPainter->drawPolyline(p.Arm);
      pPainter->drawText(p.Box, (p.Right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, p.Text);
    }
  }

  // The pie's size for the plot area as it is now.
  void FitPie() {
    if (!fSeries) return;
    const QRectF area = fChart->plotArea();
    const double side = std::min(area.width(), area.height());
    if (side <= 0) return;
    const double largest = fLargestPie * side / 2.0;
    double radius = largest;
    double widest = 0;
    for (const TLabel& label : fLabels) widest = std::max(widest, TextSize(label.Text).width());
    // Half the plot must hold the arm (1.08 radii), its run of 12, a pad of 4 and the widest
    // label. In a plot of 400 x 300 with a label 80 wide this leaves (200 - 12 - 4 - 80) / 1.08 =
    // 96 for the radius; a pie size of 0.7 would allow 105, so the pie shrinks a little.
    if (!fLabels.empty()) radius = std::min(radius, (area.width() / 2.0 - cRun - cPad - widest) / cArm);
    // Too narrow for labels beside a pie worth the name: the legend tells the figures instead.
    const bool tell = !fLabels.empty() && radius < 0.45 * largest;
    // Once the legend carries the figures no room is needed beside the pie, so it goes back to its
    // largest size.
    if (tell) radius = largest;
    if (tell != fTold) Tell(tell);
    // Turns the radius back into the share of the smaller side that QPieSeries expects: 96 in a
    // side of 300 gives 0.64. The floor of 0.1 also covers a radius that came out negative.
    const double size = std::clamp(2.0 * radius / side, 0.1, std::max(0.1, fLargestPie));
    // Setting the size only when it really differs avoids needless changes to the series, as this
    // runs at each change of the plot area and again from FitPieLabels.
    if (std::abs(size - fSeries->pieSize()) > 1e-4) fSeries->setPieSize(size);
    update();
  }

  // The labels the legend tells instead.
  std::vector<TLabel> InLegend() const { return fTold ? fLabels : std::vector<TLabel>(); }

  // Works out the places for painting and for PieLabels alike, so what PieLabels reports is what
  // gets painted. Empty when the series is gone or the legend tells the labels.
  std::vector<TPlaced> Layout() const {
    std::vector<TPlaced> placed;
    if (!fSeries || fTold) return placed;
    const QRectF area = fChart->plotArea();
    const QPointF centre(area.left() + area.width() * fSeries->horizontalPosition(),
                         area.top() + area.height() * fSeries->verticalPosition());
    const double radius = fSeries->pieSize() * std::min(area.width(), area.height()) / 2.0;
    const auto slices = fSeries->slices();
    struct TWanted {
      TPlaced Label;
      QPointF From, Bend;
    };
    std::vector<TWanted> sides[2];
    for (const TLabel& label : fLabels) {
      if (label.Slice < 0 || label.Slice >= slices.size()) continue;
      const QPieSlice* slice = slices[label.Slice];
      // Qt counts pie angles in degrees clockwise from the top, and y grows downwards, hence sine
      // for x and minus cosine for y. A slice centred at 90 degrees gives (1, 0), straight to the
      // right.
      const double middle = (slice->startAngle() + slice->angleSpan() / 2.0) * std::numbers::pi / 180.0;
      const QPointF direction(std::sin(middle), -std::cos(middle));
      const bool right = direction.x() >= 0;
      const QSizeF size = TextSize(label.Text);
      TWanted wanted;
      wanted.From = centre + direction * radius;
      wanted.Bend = centre + direction * (radius * cArm);
      // Labels on the right begin, and those on the left end, at one common distance from the
      // centre, which makes the two columns.
      const double x = right ? centre.x() + radius * cArm + cRun : centre.x() - radius * cArm - cRun - size.width();
      wanted.Label = {label.Text, QRectF(QPointF(x, wanted.Bend.y() - size.height() / 2.0), size), {}, right};
      sides[right ? 1 : 0].push_back(std::move(wanted));
    }
    for (auto& side : sides) {
      // Top to bottom without overlaps, kept inside the plot area.
      std::sort(side.begin(), side.end(),
                [](const TWanted& a, const TWanted& b) { return a.Label.Box.top() < b.Label.Box.top(); });
      // The first pass pushes labels down off each other, the second pushes them up from the
      // bottom edge. In a plot from 0 to 100, two labels 20 high wanted at 70 and 75 first get 70
      // and 91; the second then moves to 80 and the first to 59.
      double next = area.top();
      for (TWanted& w : side) {
        if (w.Label.Box.top() < next) w.Label.Box.moveTop(next);
        next = w.Label.Box.bottom() + 1;
      }
      double limit = area.bottom();
      for (auto it = side.rbegin(); it != side.rend(); ++it) {
        if (it->Label.Box.bottom() > limit) it->Label.Box.moveBottom(limit);
        limit = it->Label.Box.top() - 1;
      }
      for (TWanted& w : side) {
        // The arm is drawn from the label's final place, so it must wait until both passes are
        // done. It stops 2 short of the text.
        const double end = w.Label.Right ? w.Label.Box.left() - 2 : w.Label.Box.right() + 2;
        w.Label.Arm << w.From << w.Bend << QPointF(end, w.Label.Box.center().y());
        placed.push_back(std::move(w.Label));
      }
    }
    return placed;
  }

private:
  // The arm's bend lies this far out from the centre (in radii), its run to the text is this long.
  static constexpr double cArm = 1.08, cRun = 12, cPad = 4;

  void Tell(bool pTell) {
    const auto markers = fChart->legend()->markers(fSeries);
    // The first switch saves the names and visibility that the legend has by then, to be put back
    // when the labels fit again. Rebuild must therefore have named the markers before the first
    // fit, which is why it fits the pie only at its very end.
    if (!fTold && fShownNames.empty()) {
      fLegendShown = fChart->legend()->isVisible();
      for (QLegendMarker* marker : markers) fShownNames.push_back({marker->label(), marker->isVisible()});
    }
    for (const TLabel& label : fLabels) {
      if (label.Slice < 0 || label.Slice >= markers.size() || label.Slice >= static_cast<int>(fShownNames.size()))
        continue;
      QLegendMarker* marker = markers[label.Slice];
      // A legend entry is one line, so the line breaks of the label become single spaces.
      marker->setLabel(pTell ? QString(label.Text).replace('\n', ' ').simplified() : fShownNames[label.Slice].first);
      marker->setVisible(pTell || fShownNames[label.Slice].second);
    }
    fChart->legend()->setVisible(pTell || fLegendShown);
    fTold = pTell;
  }

  QSizeF TextSize(const QString& pText) const {
    // Measured against an empty rectangle without word wrap, so only the text's own line breaks
    // make new lines. Two pixels are added to the width.
    return QFontMetricsF(fFont).boundingRect(QRectF(), Qt::AlignLeft, pText).size() + QSizeF(2, 0);
  }

  QChart* fChart;
  // The chart owns the series and may delete it before this item; the pointer then turns null,
  // which FitPie and Layout test.
  QPointer<QPieSeries> fSeries;
  QFont fFont;
  QColor fColor;
  double fLargestPie;
  std::vector<TLabel> fLabels;
  // Whether the legend tells the labels, and what it showed before.
  bool fTold = false, fLegendShown = false;
  std::vector<std::pair<QString, bool>> fShownNames;
};

// Fits the pie of a chart to its labels at the chart's present size.
void FitPieLabels(QChart* pChart) {
  // The layer has no fixed place among the chart's child items, so it is found by its type. Charts
  // without one, such as bars and lines, are left alone.
  for (QGraphicsItem* item : pChart->childItems())
    if (auto* layer = dynamic_cast<TPieLabelLayer*>(item)) layer->FitPie();
}

} // namespace

// Puts the share in place of each token. The search goes on behind the inserted text, so replaced
// text is not scanned again. Text without the token comes back unchanged.
std::string ExpandChartLabel(const std::string& pText, double pPercent) {
  static const std::string token = "#PERCENT{P1}";
  std::string result = pText;
  const std::string share = FormatGroupedNumber(pPercent, 1) + " %";
  for (size_t at = result.find(token); at != std::string::npos; at = result.find(token, at + share.size()))
    result.replace(at, token.size(), share);
  return result;
}

// One series for all chart kinds: pies and bars read Values, lines read Points. Nothing here
// redraws the chart; new data shows at the next Rebuild, usually through EndEdit.
class TKivSeriesData final : public IKivSeries {
public:
  std::string Get_SeriesTitle() override { return Title; }
  void Set_SeriesTitle(const std::string& pTitle) override { Title = pTitle; }
  TArgb Get_SeriesColor() override { return Color; }
  void Set_SeriesColor(TArgb pColor) override { Color = pColor; }
  int Get_ValueCount() override { return static_cast<int>(Values.size()); }
  // By name (pBy 0) the order follows the user's language, and direction 1 turns it round. By
  // value it is largest first whatever the direction. The free space is kept outside Values and
  // takes no part.
  void Sort(int pBy, int pDirection) override {
    auto byName = [](const TKivSegment& a, const TKivSegment& b) {
      return QString::localeAwareCompare(Q(a.Name), Q(b.Name)) < 0;
    };
    auto byValue = [](const TKivSegment& a, const TKivSegment& b) { return a.Value > b.Value; };
    if (pBy == 0) std::stable_sort(Values.begin(), Values.end(), byName);
    else std::stable_sort(Values.begin(), Values.end(), byValue);
    if (pBy == 0 && pDirection == 1) std::reverse(Values.begin(), Values.end());
  }
  void AddValue(double pX, double pY, const std::string& pLabel) override { Points.push_back({pX, pY, pLabel}); }
  void AddValueWithLabel(double pValue, double pPosition, const std::string& pName, TArgb pColor,
                         const std::string& pText) override {
    TKivSegment s{pValue, pPosition, pName, pColor, pText};
    // Position -2 marks the free space, of which there is one: a second call replaces it. It is
    // kept apart so that sorting and the threshold do not touch it.
    if (pPosition == -2) FreeSpace = s;
    else Values.push_back(std::move(s));
  }
  void SetSeriesOption(int pOption, bool pValue) override { Options[pOption] = pValue; }
  TOthersSegmentProperties& Get_OthersSegment() override { return Others; }
  // Other indices are compared with a segment's Position and not with its place in the list, so
  // they still hold after Sort. -1 colours all bars as well as the collected slice of a pie, and
  // -2 the free space, if there is one.
  void SetSegmentColor(int pIndex, TArgb pColor) override {
    if (pIndex == -1) {
      AllColor = pColor;
      Others.Color = pColor;
    } else if (pIndex == -2) {
      if (FreeSpace) FreeSpace->Color = pColor;
    } else {
      for (TKivSegment& s : Values)
        if (static_cast<int>(s.Position) == pIndex) s.Color = pColor;
    }
  }
  const std::vector<TKivSegment>& Segments() const override { return Values; }
  // An option never set takes the caller's default, as the kinds differ: soShowLabels is on for
  // pies and off for bars.
  bool Option(int pOption, bool pDefault) const {
    auto found = Options.find(pOption);
    return found == Options.end() ? pDefault : found->second;
  }

  struct TPoint {
    double X, Y;
    std::string Label;
  };
  std::string Title;
  TArgb Color = 0xFF3A78C2;
  // When set it wins over the colours of the single bars. Pies do not look at it and keep a colour
  // for each slice.
  std::optional<TArgb> AllColor;
  std::vector<TKivSegment> Values;
  std::optional<TKivSegment> FreeSpace;
  std::vector<TPoint> Points;
  std::map<int, bool> Options;
  TOthersSegmentProperties Others;
};

struct TKivBaseChart::TImpl {
  // Where Rebuild and Chart work. It is the widget's own view, except while Draw lets it point to
  // its temporary one.
  QChartView* View = nullptr;
  std::vector<std::unique_ptr<TKivSeriesData>> Series;
  std::string Title, AxisX, AxisY, Hint;
  int Zoom = 100;
  std::map<int, bool> Options;
  TArgb Background1 = 0xFFFFFFFF, Background2 = 0xFFFFFFFF;
  float FontSize = 9;
  // Setters redraw only at 0. Nested edits count up, and the last EndEdit redraws once.
  int EditDepth = 0;
  int SegmentsPerInterval = 0;  // 0: follows the zoom
  // The first bar shown when not all are, counted in drawing order. The wheel may push it out of
  // range; Rebuild brings it back.
  int FirstVisible = 0;
  int Orientation = 0, Style = 0;
  std::vector<int> Selected;
  // In percent of the pie's total. Above 0 it wins over the threshold of the series.
  double Threshold = 0;
  bool Doughnut = false;
  bool ShowMarkers = false, ShowZeroPoint = false;
  double Equalization = 0;
  // The moments of an evenly spaced line chart, in order; the place of a point is its index here.
  std::vector<double> Moments;
  // A place in the list of drawn bars, not a segment's Position; -1 highlights none.
  int Highlighted = -1;
  TArgb HighlightColor = 0;
  // What the mouse was last over. -3 stands for nothing, since -1 and -2 already mean the
  // collected slice and the free space.
  int HoverIndex = -3;
  struct TLevelLine {
    double Value;
    std::string Label;
    TArgb Color;
  };
  std::vector<TLevelLine> LevelLines;
  double Collected = 0;

  // Makes the first series on demand, so callers may use the result without a test, also right
  // after Reset has emptied the list.
  TKivSeriesData& Main() {
    if (Series.empty()) Series.push_back(std::make_unique<TKivSeriesData>());
    return *Series.front();
  }
  // Where a moment of a line chart lies on its axis.
  qreal LineX(double pDays) const {
    if (Moments.empty()) return static_cast<qreal>(FromDateTimeDays(pDays).toMSecsSinceEpoch());
    return static_cast<qreal>(std::lower_bound(Moments.begin(), Moments.end(), pDays) - Moments.begin());
  }
  bool Option(int pOption, bool pDefault) const {
    auto found = Options.find(pOption);
    return found == Options.end() ? pDefault : found->second;
  }
  // Qt lays horizontal bars out from the bottom; the first segment (the largest, as lists sort)
  // belongs at the top, so their slots run backwards. The mapping is its own inverse.
  int BarAtSlot(int pSlot, int pCount) const { return Orientation == 1 ? pCount - 1 - pSlot : pSlot; }
  int VisibleBars(int pCount) const {
    if (pCount <= 0) return 0;
    // A number set by the caller comes before the zoom. Otherwise 10 bars at zoom 150 give 7 (6.67
    // rounded up), and at 100 or less all are shown.
    if (SegmentsPerInterval > 0) return std::min(pCount, SegmentsPerInterval);
    if (Zoom <= 100) return pCount;
    return std::max(1, static_cast<int>(std::ceil(pCount * 100.0 / Zoom)));
  }
};

TKivBaseChart::TKivBaseChart(TKind pKind, QWidget* pParent) : QWidget(pParent), d(std::make_unique<TImpl>()), fKind(pKind) {
  setObjectName(pKind == TKind::Bar ? "KivBarChart" : pKind == TKind::Line ? "KivLineChart" : "KivPieChart");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The view owns this empty chart only until the Rebuild at the end of the constructor replaces
  // it. The view must exist by then, because Rebuild works on its chart.
  d->View = new QChartView(new QChart, this);
  d->View->setRenderHint(QPainter::Antialiasing);
  // The control does its own hit testing, so the view never takes the mouse.
  d->View->setAttribute(Qt::WA_TransparentForMouseEvents);
  d->View->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(d->View);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(50, 50);
  d->Main();
  Rebuild();
}

TKivBaseChart::~TKivBaseChart() = default;

IKivSeries* TKivBaseChart::Series() { return &d->Main(); }
void TKivBaseChart::SetHint(const std::string& pHint) { d->Hint = pHint; }
std::string TKivBaseChart::GetHint() const { return d->Hint; }
std::string TKivBaseChart::Get_Title() { return d->Title; }
// The title can be changed on the standing chart without a full rebuild. During an edit it is only
// stored, and EndEdit shows it.
void TKivBaseChart::Set_Title(const std::string& pTitle) {
  d->Title = pTitle;
  if (d->EditDepth == 0) Chart()->setTitle(TitleText(pTitle));
}
int TKivBaseChart::Get_Zoom() { return d->Zoom; }
void TKivBaseChart::Set_Zoom(int pZoom) {
  if (pZoom == d->Zoom) return;
  d->Zoom = pZoom;
  if (d->EditDepth == 0) Rebuild();
}
std::string TKivBaseChart::Get_AxisXFormat() { return d->AxisX; }
void TKivBaseChart::Set_AxisXFormat(const std::string& pFormat) { d->AxisX = pFormat; }
std::string TKivBaseChart::Get_AxisYFormat() { return d->AxisY; }
void TKivBaseChart::Set_AxisYFormat(const std::string& pFormat) {
  d->AxisY = pFormat;
  if (d->EditDepth == 0) Rebuild();
}
// Clears data, title, selection and the window of visible bars, but keeps options, zoom, colours
// and orientation. Series pointers handed out by Series or AddSeries are invalid afterwards.
void TKivBaseChart::Reset() {
  d->Series.clear();
  d->LevelLines.clear();
  d->Main();
  d->Title.clear();
  d->Selected.clear();
  d->Highlighted = -1;
  d->FirstVisible = 0;
  d->SegmentsPerInterval = 0;
  d->Collected = 0;
  if (d->EditDepth == 0) Rebuild();
}
IKivSeries* TKivBaseChart::AddSeries() {
  // Hands out the still untouched first series before adding another, so that the one made by the
  // constructor does not stay behind empty. Two calls in a row without filling the first therefore
  // return the same series.
  if (d->Series.size() == 1 && d->Main().Values.empty() && d->Main().Points.empty() && d->Main().Title.empty())
    return &d->Main();
  d->Series.push_back(std::make_unique<TKivSeriesData>());
  return d->Series.back().get();
}
void TKivBaseChart::setBackground(TArgb pFirst, TArgb pSecond) {
  d->Background1 = pFirst;
  d->Background2 = pSecond;
  if (d->EditDepth == 0) Rebuild();
}
void TKivBaseChart::setOption(int pOption, bool pValue) {
  d->Options[pOption] = pValue;
  if (d->EditDepth == 0) Rebuild();
}
bool TKivBaseChart::GetOption(int pOption) const { return d->Option(pOption, false); }
void TKivBaseChart::SetFontSize(float pPoints) {
  d->FontSize = pPoints;
  if (d->EditDepth == 0) Rebuild();
}
float TKivBaseChart::GetFontSize() const { return d->FontSize; }
// Calls nest and each needs its EndEdit. Until the outermost one, setters store their value
// without redrawing.
void TKivBaseChart::BeginEdit() { ++d->EditDepth; }
void TKivBaseChart::EndEdit() {
  // A call without an open edit leaves the count at 0 but still redraws, which also serves to show
  // data just added to a series.
  if (d->EditDepth > 0) --d->EditDepth;
  if (d->EditDepth == 0) Rebuild();
}
// Drops the handlers, so that mouse, wheel and key events arriving later no longer reach their
// owner. The widget itself goes on working.
void TKivBaseChart::DisposeControl() {
  OnKivClick = nullptr;
  OnKivHint = nullptr;
  OnKivKey = nullptr;
  OnPropertyChanged = nullptr;
}
QChart* TKivBaseChart::Chart() { return d->View->chart(); }

// Gives the number really shown, not the one set: with 10 bars, zoom 200 and nothing set, it
// returns 5.
int TKivBaseChart::Get_SegmentsPerInterval() { return d->VisibleBars(d->Main().Get_ValueCount()); }
void TKivBaseChart::Set_SegmentsPerInterval(int pValue) {
  // Negative values become 0, which lets the zoom decide again.
  d->SegmentsPerInterval = std::max(0, pValue);
  if (d->EditDepth == 0) Rebuild();
}
int TKivBaseChart::Get_Orientation() { return d->Orientation; }
void TKivBaseChart::Set_Orientation(int pValue) {
  d->Orientation = pValue;
  if (d->EditDepth == 0) Rebuild();
}
int TKivBaseChart::Get_Style() { return d->Style; }
void TKivBaseChart::Set_Style(int pValue) { d->Style = pValue; }
std::vector<int> TKivBaseChart::Get_Selected() { return d->Selected; }
void TKivBaseChart::Set_Selected(const std::vector<int>& pSelected) {
  d->Selected = pSelected;
  if (d->EditDepth == 0) Rebuild();
}
double TKivBaseChart::Get_Threshold() { return d->Threshold; }
void TKivBaseChart::Set_Threshold(double pValue) {
  d->Threshold = pValue;
  if (d->EditDepth == 0) Rebuild();
}
bool TKivBaseChart::Get_isDoughnut() { return d->Doughnut; }
// Stored without a redraw, as are the markers, the zero point and the equalization below; the
// change shows at the next Rebuild.
void TKivBaseChart::Set_isDoughnut(bool pValue) { d->Doughnut = pValue; }
double TKivBaseChart::Get_CollectedValue() {
  // Taken from the drawn segments, so it follows the present threshold. 0 when nothing was
  // collected.
  double collected = 0;
  for (const TDrawnSegment& s : DrawnSegments())
    if (s.Index == -1) collected = s.Value;
  return collected;
}
bool TKivBaseChart::Get_ShowMarkers() { return d->ShowMarkers; }
void TKivBaseChart::Set_ShowMarkers(bool pValue) { d->ShowMarkers = pValue; }
bool TKivBaseChart::Get_ShowZeroPoint() { return d->ShowZeroPoint; }
void TKivBaseChart::Set_ShowZeroPoint(bool pValue) { d->ShowZeroPoint = pValue; }
double TKivBaseChart::Get_Equalization() { return d->Equalization; }
void TKivBaseChart::Set_Equalization(double pValue) { d->Equalization = pValue; }
void TKivBaseChart::SetHighlightedSegment(int pIndex, TArgb pColor) {
  d->Highlighted = pIndex;
  d->HighlightColor = pColor;
  if (d->EditDepth == 0) Rebuild();
}

std::string TKivBaseChart::CreateTextualRepresentation() {
  // One row per moment, one column per series.
  std::map<double, std::vector<std::string>> rows;
  std::string header;
  for (size_t s = 0; s < d->Series.size(); ++s) {
    header += (s ? "\t" : "") + d->Series[s]->Title;
    for (const auto& p : d->Series[s]->Points) {
      // The map sorts the rows by moment. Each row gets a cell for every series, so a series
      // without a value there leaves an empty cell and the following ones keep their column. Two
      // points of one series at the same moment leave the later one.
      auto& row = rows[p.X];
      row.resize(d->Series.size());
      row[s] = QString::number(p.Y, 'f', 2).toStdString();
    }
  }
  std::string text = header + "\n";
  for (auto& [x, values] : rows) {
    text += FromDateTimeDays(x).toString("yyyy-MM-dd HH:mm").toStdString();
    for (const std::string& v : values) text += "\t" + v;
    text += "\n";
  }
  return text;
}

IKivSeries* TKivBaseChart::AddAverageSeries(IKivSeries* pOf, const std::string& pTitle, const std::string& pMarkFormat) {
  // Gives null for a series of another class or without points, so callers must test the result.
  const auto* source = dynamic_cast<TKivSeriesData*>(pOf);
  if (!source || source->Points.empty()) return nullptr;
  double sum = 0;
  for (const auto& p : source->Points) sum += p.Y;
  // The plain mean of the points, however far apart in time they lie: 10, 20 and 60 give 30.
  const double mean = sum / static_cast<double>(source->Points.size());
  const std::vector<TKivSeriesData::TPoint> points = source->Points;
  IKivSeries* average = AddSeries();
  average->Set_SeriesTitle(pTitle);
  std::string mark = pMarkFormat;
  static const std::string token = "#VALY{#,##0.#}";
  if (size_t at = mark.find(token); at != std::string::npos)
    mark.replace(at, token.size(), FormatGroupedNumber(mean, 1));
  // The line runs flat at the mean over the same moments as its source. Only its last point
  // carries the mark, so the figure is written once.
  for (size_t i = 0; i < points.size(); ++i) average->AddValue(points[i].X, mean, i + 1 == points.size() ? mark : "");
  if (d->EditDepth == 0) Rebuild();
  return average;
}

// Adds a dashed level across a line chart; the other kinds do not draw it. A colour of 0 takes
// that of the text.
void TKivBaseChart::PaintLine(double pValue, const std::string& pLabel, TArgb pColor) {
  d->LevelLines.push_back({pValue, pLabel, pColor});
  if (d->EditDepth == 0) Rebuild();
}

std::vector<TKivBaseChart::TLineMark> TKivBaseChart::LineMarks() {
  std::vector<TLineMark> marks;
  for (size_t s = 0; s < d->Series.size(); ++s)
    for (size_t i = 0; i < d->Series[s]->Points.size(); ++i)
      if (!d->Series[s]->Points[i].Label.empty())
        marks.push_back({static_cast<int>(s), static_cast<int>(i), d->Series[s]->Points[i].Label});
  return marks;
}

std::vector<std::pair<std::string, std::vector<double>>> TKivBaseChart::LineValues() {
  std::vector<std::pair<std::string, std::vector<double>>> result;
  for (const auto& series : d->Series) {
    if (series->Points.empty()) continue;
    std::vector<double> values;
    for (const auto& p : series->Points) values.push_back(p.Y);
    result.emplace_back(series->Title, std::move(values));
  }
  // A level counts as a line with one value, listed after the real series.
  for (const auto& line : d->LevelLines) result.push_back({line.Label, {line.Value}});
  return result;
}

// The order is a contract: first the segments that stand alone, then the collected one (-1), then
// the free space (-2). Rebuild adds slices and bars from this list, and HitTest and SegmentCenter
// find them again by the same place, so a change here must keep them in step.
std::vector<TKivBaseChart::TDrawnSegment> TKivBaseChart::DrawnSegments() {
  std::vector<TDrawnSegment> result;
  TKivSeriesData& s = d->Main();
  if (fKind != TKind::Pie) {
    // Bars have no share of a total, so a percent token in their text is filled with 0.
    for (const TKivSegment& v : s.Values)
      result.push_back({static_cast<int>(v.Position), v.Value, v.Name, ExpandChartLabel(v.Text, 0),
                        s.AllColor ? *s.AllColor : v.Color});
    return result;
  }
  double total = 0;
  // Negative values count as nothing here, as they do in the slices. If the total is 0 there is no
  // pie, and the return below also keeps the shares from dividing by zero.
  for (const TKivSegment& v : s.Values) total += std::max(0.0, v.Value);
  if (s.FreeSpace) total += std::max(0.0, s.FreeSpace->Value);
  if (total <= 0) return result;
  const double threshold = d->Threshold > 0 ? d->Threshold : s.Others.Threshold;
  double collected = 0;
  int collectedCount = 0;
  for (const TKivSegment& v : s.Values) {
    const double percent = 100.0 * std::max(0.0, v.Value) / total;
    // With a threshold of 10, the values 60, 30, 6 and 4 give slices of 60 and 30 and one
    // collected slice of 10. A share exactly at the threshold stands alone.
    if (threshold > 0 && percent < threshold) {
      collected += std::max(0.0, v.Value);
      ++collectedCount;
      continue;
    }
    result.push_back({static_cast<int>(v.Position), v.Value, v.Name, ExpandChartLabel(v.Text, percent), v.Color});
  }
  if (collectedCount > 0)
    result.push_back({-1, collected, s.Others.Caption, ExpandChartLabel(s.Others.LabelFormat, 100.0 * collected / total),
                      s.Others.Color});
  if (s.FreeSpace)
    result.push_back({-2, s.FreeSpace->Value, s.FreeSpace->Name,
                      ExpandChartLabel(s.FreeSpace->Text, 100.0 * s.FreeSpace->Value / total), s.FreeSpace->Color});
  return result;
}

void TKivBaseChart::Rebuild() {
  // A fresh chart each time: Qt Charts keeps axes and theme state of earlier fills otherwise.
  QChart* old = d->View->chart();
  // setChart hands the old chart back to the caller, so it must be deleted here. Its series, axes
  // and label layers go with it, and pointers to them must not outlive a rebuild.
  d->View->setChart(new QChart);
  delete old;
  QChart* chart = Chart();
  // Laid out at once, so that hit tests right after a rebuild see the new plot area.
  struct TSettle {
    QChartView* View;
    // Done in a destructor, so that each early return below settles the chart too, after
    // everything has been added to it.
    ~TSettle() {
      QChart* c = View->chart();
      c->resize(View->size());
      if (c->layout()) c->layout()->activate();
      // Called directly because the plot area may not change in this layout, and then no signal
      // would fit the pie.
      FitPieLabels(c);
    }
  } settle{d->View};
  const bool dark = d->Option(coDarkMode, false);
  chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
  chart->setAnimationOptions(QChart::NoAnimation);
  if (const QLocale locale = AxisLocale(); locale != QLocale::c()) {
    chart->setLocalizeNumbers(true);
    chart->setLocale(locale);
  }
  QLinearGradient gradient(0, 0, 0, 1);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, FromArgb(d->Background1));
  gradient.setColorAt(1, FromArgb(d->Background2));
  chart->setBackgroundBrush(gradient);
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  QFont font = this->font();
  font.setPointSizeF(std::max(1.0f, d->FontSize));
  QFont titleFont = font;
  titleFont.setBold(true);
  chart->setTitleFont(titleFont);
  chart->setTitle(TitleText(d->Title));
  chart->legend()->setFont(font);
  chart->legend()->setVisible(d->Option(coLegend, fKind == TKind::Line));
  chart->legend()->setAlignment(fKind == TKind::Pie ? Qt::AlignRight : Qt::AlignBottom);
  const QColor text = dark ? QColor(230, 230, 230) : QColor(20, 20, 20);
  chart->setTitleBrush(text);
  chart->legend()->setLabelColor(text);
  TKivSeriesData& main = d->Main();

  if (fKind == TKind::Pie) {
    // Too many segments leave the chart without a series, and the message joins the title; HitTest
    // then finds nothing. A limit of 0 means no limit.
    if (main.Others.ValueLimit > 0 && main.Get_ValueCount() > main.Others.ValueLimit) {
      chart->setTitle(TitleText(d->Title + "\r\n\r\n" + main.Others.TooManyValuesMessage));
      return;
    }
    auto* series = new QPieSeries;
    // The pie takes 0.7 of the smaller side at zoom 100 and 0.84 at 120, and cannot outgrow the
    // plot.
    series->setPieSize(std::clamp(0.7 * d->Zoom / 100.0, 0.1, 1.0));
    if (d->Doughnut) series->setHoleSize(0.3);
    const bool labels = main.Option(soShowLabels, true);
    std::vector<TPieLabelLayer::TLabel> labelled;
    double total = 0;
    for (const TDrawnSegment& s : DrawnSegments()) total += std::max(0.0, s.Value);
    for (const TDrawnSegment& s : DrawnSegments()) {
      auto* slice = new QPieSlice(Q(s.Name), std::max(0.0, s.Value));
      slice->setBrush(FromArgb(s.Color));
      slice->setPen(QPen(dark ? QColor(30, 30, 30) : Qt::white, 1));
      slice->setLabel(Lines(s.Label));
      // Labels of thin slices would only overlap their neighbours'; the hint still tells.
      if (labels && !s.Label.empty() && total > 0 && s.Value / total >= 0.02)
        labelled.push_back({static_cast<int>(series->count()), Lines(s.Label)});
      // TPieLabelLayer writes the labels, so Qt's own stay off; they would appear twice otherwise.
      slice->setLabelVisible(false);
      slice->setExploded(std::find(d->Selected.begin(), d->Selected.end(), s.Index) != d->Selected.end());
      series->append(slice);
    }
    chart->addSeries(series);
    // Read before the layer shrinks the pie, so that it stays the upper limit for later fits. The
    // chart owns the layer through its parent.
    const double largest = series->pieSize();
    new TPieLabelLayer(chart, series, font, text, largest, labelled);
    // The legend names segments; labels carry the figures. Slices too thin for a label of their
    // own are still named there, with their figure.
    const auto markers = chart->legend()->markers(series);
    const auto drawn = DrawnSegments();
    bool unlabelled = false;
    for (int i = 0; i < markers.size() && i < static_cast<int>(drawn.size()); ++i) {
      const TDrawnSegment& s = drawn[static_cast<size_t>(i)];
      const bool thin = std::none_of(labelled.begin(), labelled.end(),
                                     [&](const TPieLabelLayer::TLabel& pLabel) { return pLabel.Slice == i; });
      QString label = Q(s.Name);
      if (thin && !s.Label.empty()) {
        // The figure alone: a slice label that starts with the name does not repeat it.
        QString figure = Lines(s.Label).replace('\n', ' ').simplified();
        // A slice "Music" labelled "Music", line break, "12 MB" becomes "Music  (12 MB)" in the
        // legend.
        if (figure.startsWith(label)) figure = figure.mid(label.size()).trimmed();
        if (!figure.isEmpty()) label += "  (" + figure + ")";
      }
      markers[i]->setLabel(label);
      markers[i]->setVisible(!s.Name.empty());
      unlabelled = unlabelled || (thin && !s.Name.empty());
    }
    // A named slice without a label beside it can be told only by the legend, so it is shown even
    // with the legend option off.
    if (unlabelled) chart->legend()->setVisible(true);
    return;
  }

  if (fKind == TKind::Bar) {
    const auto drawn = DrawnSegments();
    const int count = static_cast<int>(drawn.size());
    auto* set = new QBarSet(Q(main.Title));
    QStringList categories;
    for (int slot = 0; slot < count; ++slot) {
      const TDrawnSegment& s = drawn[static_cast<size_t>(d->BarAtSlot(slot, count))];
      *set << s.Value;
      // Categories must differ: blank names (small labels) become the bar's number.
      QString name = Q(s.Name).trimmed();
      if (name.isEmpty()) name = Lines(s.Label).section('\n', 0, 0).trimmed();
      // Of two segments named "A" the one met second shows its Position plus one instead.
      // Horizontal bars are met from the last to the first.
      if (name.isEmpty() || categories.contains(name)) name = QString::number(s.Index + 1);
      categories << name;
    }
    // The bar set has a single colour: the one for all bars, else that of the first bar. A colour
    // of 0 falls back to the series' own.
    const TArgb colour = main.AllColor ? *main.AllColor : (drawn.empty() ? main.Color : drawn.front().Color);
    set->setColor(FromArgb(colour ? colour : main.Color));
    set->setBorderColor(FromArgb(colour ? colour : main.Color).darker(130));
    set->setLabelColor(text);
    if (d->Highlighted >= 0 && d->Highlighted < count) {
      set->setSelectedColor(FromArgb(d->HighlightColor));
      set->selectBar(d->BarAtSlot(d->Highlighted, count));
    }
    QAbstractBarSeries* series =
        d->Orientation == 1 ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries) : new QBarSeries;
    series->append(set);
    series->setBarWidth(0.7);
    series->setLabelsVisible(main.Option(soShowLabels, false));
    series->setLabelsPrecision(3);
    // Above the bars, with the axis' unit, so that a label never covers a low bar's top.
    series->setLabelsFormat("@value" + AxisLabelSuffix(d->AxisY));
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    // Names of side-by-side bars wider than their slot go on two lines instead of being cut.
    if (d->Orientation != 1 && count > 0) {
      const QFontMetrics metrics(font);
      // An estimate of the room for each name: six tenths of the view's width over the bars
      // visible at once, so 4 bars in 600 pixels get 90 each.
      const int slot = static_cast<int>(d->View->width() * 0.6 / std::max(1, std::min(count, std::max(1, d->VisibleBars(count)))));
      for (QString& name : categories) {
        if (metrics.horizontalAdvance(name) <= slot) continue;
        // Breaks at the space nearest the middle, so that both lines come out about equally long;
        // of two equally near, the left one wins. A name without a space stays whole.
        const int middle = static_cast<int>(name.size() / 2);
        int best = -1;
        for (int i = 0; i < name.size(); ++i)
          if (name[i] == ' ' && (best < 0 || std::abs(i - middle) < std::abs(best - middle))) best = i;
        if (best < 0) continue;
        name = name.left(best) + "<br>" + name.mid(best + 1);
      }
    }
    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    categoryAxis->setLabelsFont(font);
    categoryAxis->setLabelsColor(text);
    // Qt shortens a label to "..." once its row is lower than its box; the names of horizontal
    // bars must stay readable (side by side, vertical bars keep it against overlaps).
    if (d->Orientation == 1) categoryAxis->setTruncateLabels(false);
    categoryAxis->setGridLineVisible(d->Option(coVerticalGrid, false));
    auto* valueAxis = new QValueAxis;
    valueAxis->setLabelsFont(font);
    valueAxis->setLabelsColor(text);
    valueAxis->setGridLineVisible(d->Option(coHorizontalGrid, true));
    double maxValue = 0;
    for (const TDrawnSegment& s : drawn) maxValue = std::max(maxValue, s.Value);
    // Room above the highest bar for its label.
    ApplyNiceScale(valueAxis, NiceScale(0, maxValue > 0 ? maxValue * (series->isLabelsVisible() ? 1.12 : 1.0) : 1), d->AxisY);
    const Qt::Alignment categorySide = d->Orientation == 1 ? Qt::AlignLeft : Qt::AlignBottom;
    const Qt::Alignment valueSide = d->Orientation == 1 ? Qt::AlignBottom : Qt::AlignLeft;
    chart->addAxis(categoryAxis, categorySide);
    chart->addAxis(valueAxis, valueSide);
    series->attachAxis(categoryAxis);
    series->attachAxis(valueAxis);
    const int visible = d->VisibleBars(count);
    if (visible > 0 && visible < count) {
      // Keeps the window inside the list after the wheel or a change of data moved it. With 10
      // horizontal bars, 3 of them visible and the first at 0, slots 7 to 9 are shown, the top
      // ones.
      d->FirstVisible = std::clamp(d->FirstVisible, 0, count - visible);
      const int a = d->BarAtSlot(d->FirstVisible, count), b = d->BarAtSlot(d->FirstVisible + visible - 1, count);
      // The range is set by name, so it must use the names as given to the axis, after the line
      // breaks went in.
      categoryAxis->setRange(categories[std::min(a, b)], categories[std::max(a, b)]);
    }
    return;
  }

  // Line chart: one line per series over time; evenly spaced, the scans one step apart in order.
  d->Moments.clear();
  if (d->Equalization > 0) {
    for (const auto& data : d->Series)
      for (const auto& p : data->Points) d->Moments.push_back(p.X);
    std::sort(d->Moments.begin(), d->Moments.end());
    // Several series share most moments. Each is kept once, so that points of the same moment
    // stand above each other.
    d->Moments.erase(std::unique(d->Moments.begin(), d->Moments.end()), d->Moments.end());
  }
  const bool even = !d->Moments.empty();
  QDateTimeAxis* timeAxis = even ? nullptr : new QDateTimeAxis;
  QCategoryAxis* stepAxis = even ? new QCategoryAxis : nullptr;
  QAbstractAxis* xAxis = even ? static_cast<QAbstractAxis*>(stepAxis) : timeAxis;
  if (timeAxis) timeAxis->setFormat(AxisDateFormat());
  xAxis->setLabelsFont(font);
  xAxis->setLabelsColor(text);
  xAxis->setGridLineVisible(d->Option(coVerticalGrid, false));
  auto* valueAxis = new QValueAxis;
  valueAxis->setLabelFormat(AxisLabelFormat(d->AxisY));
  valueAxis->setLabelsFont(font);
  valueAxis->setLabelsColor(text);
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(valueAxis, Qt::AlignLeft);
  // The x limits stay in days on both kinds of axis; LineX turns them into axis units later. The
  // flag says whether they hold anything yet, as 0 could be a real value.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool any = false;
  // Every line a single scan: its points are drawn from zero, not in a band around them.
  bool singlePoints = true;
  auto* marks = new TMarkLayer(chart, font);
  for (const auto& data : d->Series) {
    if (data->Points.empty()) continue;
    auto* line = new QLineSeries;
    for (const auto& p : data->Points)
      if (!p.Label.empty()) marks->Marks.push_back({line, QPointF(d->LineX(p.X), p.Y), Lines(p.Label), text, false});
    line->setName(Q(data->Title));
    for (const auto& p : data->Points) {
      line->append(d->LineX(p.X), p.Y);
      if (!any) minX = maxX = p.X, minY = maxY = p.Y;
      minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
      any = true;
    }
    QPen pen(FromArgb(data->Color));
    pen.setWidthF(2.5);
    line->setPen(pen);
    // A line of one point draws nothing: the point itself is shown. A few scans are each marked,
    // so that scans close in time still read as several.
    line->setPointsVisible(d->ShowMarkers || data->Points.size() <= 40);
    line->setMarkerSize(cMarkerSize);
    singlePoints = singlePoints && data->Points.size() <= 1;
    chart->addSeries(line);
    line->attachAxis(xAxis);
    line->attachAxis(valueAxis);
  }
  if (any) {
    // One moment is shown with a day on each side, so that its point stands in the middle. Scans
    // of one day get an axis of hours that spans them with a margin on each side.
    const double span = maxX - minX;
    // Below two days, dates alone would not tell the scans apart, so the axis shows hours too.
    const bool hours = span > 0 && span < 2;
    // Seconds where the ticks would otherwise name one minute twice.
    const QString timeFormat = span < 10.0 / (24 * 60) ? "hh:mm:ss" : "hh:mm";
    qreal from = 0, to = 0;
    if (even) {
      const int count = static_cast<int>(d->Moments.size());
      // Half a step of room on each side, which also puts a single scan in the middle.
      from = -0.5;
      to = count - 0.5;
      // The scans' dates under their points, as many as fit side by side: always the first and the
      // last, and between them every so many.
      const bool withTime = hours || std::adjacent_find(d->Moments.begin(), d->Moments.end(), [](double a, double b) {
                                       return std::floor(a) == std::floor(b);
                                     }) != d->Moments.end();
      QString format = withTime ? AxisDateFormat() + "<br>" + timeFormat : AxisDateFormat();
      const QFontMetrics metrics(font);
      const int labelWidth =
          metrics.horizontalAdvance(FromDateTimeDays(d->Moments.back()).toString(AxisDateFormat())) + 16;
      const double room = std::max(1.0, d->View->width() * 0.8);
      // 30 scans with labels 80 wide in a room of 640 need 2400 / 640, so every 4th is named: 0, 4
      // and so on to 24, then 29. Scan 28 is skipped because it lies too close to the last one.
      const int every = std::max(1, static_cast<int>(std::ceil(count * labelWidth / room)));
      stepAxis->setStartValue(from);
      stepAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
      std::vector<int> labelled;
      for (int i = 0; i < count; ++i)
        if (i == count - 1 || (i % every == 0 && count - 1 - i >= every)) labelled.push_back(i);
      // Seconds where two named scans fall in one minute.
      if (withTime) {
        QStringList minutes;
        for (int i : labelled) minutes << FromDateTimeDays(d->Moments[static_cast<size_t>(i)]).toString(format);
        if (minutes.removeDuplicates() > 0) format = AxisDateFormat() + "<br>hh:mm:ss";
      }
      QStringList used;
      for (int i : labelled) {
        // A repeated label gets an invisible zero-width space at its end: the reader sees the same
        // text, while the axis sees a new one.
        QString label = FromDateTimeDays(d->Moments[static_cast<size_t>(i)]).toString(format);
        // The axis takes every label once.
        while (used.contains(label)) label += QChar(0x200B);
        used << label;
        // The position is the scan's index, which puts the label under its point. The indices must
        // be appended in rising order.
        stepAxis->append(label, i);
      }
      stepAxis->setRange(from, to);
    } else {
      if (span <= 0) {
        // A scan on day 45000 gets an axis from 44999 to 45002, so its own day is the middle one
        // of three.
        const double day = std::floor(minX);
        minX = day - 1;
        maxX = day + 2;
      } else if (hours) {
        // Eight percent of the span, but at least a second, so that scans only moments apart do
        // not stand on the edge.
        const double margin = std::max(span * 0.08, 1.0 / (24 * 60 * 60));
        minX -= margin;
        maxX += margin;
        timeAxis->setFormat(AxisDateFormat() + "<br>" + timeFormat);
      }
      from = d->LineX(minX);
      to = d->LineX(maxX);
    }
    // Added after all data series, and it must stay so: HitTest pairs the chart's series with the
    // data by counting from the front. The levels also widen the value range, so that none falls
    // outside the plot.
    for (const auto& level : d->LevelLines) {
      auto* line = new QLineSeries;
      line->setName(Q(level.Label));
      line->append(from, level.Value);
      line->append(to, level.Value);
      QPen pen(FromArgb(level.Color ? level.Color : text.rgba()));
      pen.setStyle(Qt::DashLine);
      pen.setWidth(2);
      line->setPen(pen);
      chart->addSeries(line);
      line->attachAxis(xAxis);
      line->attachAxis(valueAxis);
      marks->Marks.push_back({line, QPointF(to, level.Value), Lines(level.Label), text, true});
      minY = std::min(minY, level.Value), maxY = std::max(maxY, level.Value);
    }
    if (timeAxis) {
      timeAxis->setRange(FromDateTimeDays(minX), FromDateTimeDays(maxX));
      // Dates are labelled by day: never more ticks than days, so that no date shows twice.
      timeAxis->setTickCount(hours ? 5 : std::clamp(static_cast<int>(std::floor(maxX - minX)) + 1, 2, 6));
    }
    if (d->ShowZeroPoint) minY = std::min(0.0, minY);
    // One value, or values that hardly differ, are drawn from zero rather than in a magnified band.
    if (singlePoints || maxY - minY <= std::abs(maxY) * 1e-3) minY = std::min(0.0, minY);
    ApplyNiceScale(valueAxis, NiceScale(minY, maxY > minY ? maxY : minY + 1), d->AxisY);
  } else {
    valueAxis->setLabelFormat(AxisLabelFormat(d->AxisY));
  }
}

QImage TKivBaseChart::Render(int pWidth, int pHeight) { return Draw(pWidth, pHeight, {}); }

std::vector<TKivBaseChart::TPieLabel> TKivBaseChart::PieLabels(int pWidth, int pHeight) {
  std::vector<TPieLabel> labels;
  // The labels are copied inside the callback, because the chart and its layer are gone once Draw
  // returns. Those told by the legend come without a box and with the flag set.
  Draw(pWidth, pHeight, [&](QChart* pChart) {
    for (QGraphicsItem* item : pChart->childItems())
      if (auto* layer = dynamic_cast<TPieLabelLayer*>(item)) {
        for (const auto& placed : layer->Layout()) labels.push_back({placed.Text.toStdString(), placed.Box, false});
        for (const auto& told : layer->InLegend()) labels.push_back({told.Text.toStdString(), {}, true});
      }
  });
  return labels;
}

QImage TKivBaseChart::Draw(int pWidth, int pHeight, const std::function<void(QChart*)>& pLookAt) {
  // An empty size throws, so callers that pass a widget's size must make sure of at least one
  // pixel.
  if (pWidth < 1 || pHeight < 1) throw std::invalid_argument("empty chart picture");
  QChartView view(new QChart);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.setRenderHint(QPainter::Antialiasing);
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The displayed chart's view is swapped for the export one while it is filled.
  QChartView* shown = d->View;
  // Rebuild and Chart go through this pointer, so the same fill draws the picture and leaves the
  // chart on screen alone. It must point back before this method ends.
  d->View = &view;
  // The fill sizes its labels to the picture.
  view.resize(pWidth, pHeight);
  try {
    Rebuild();
  } catch (...) {
    // Without this a failed fill would leave the widget pointing to a local view that is about to
    // be destroyed.
    d->View = shown;
    throw;
  }
  d->View = shown;
  view.resize(pWidth, pHeight);
  // Showing makes Qt lay the view out as for a real window; the attribute set above keeps it from
  // appearing.
  view.show();
  view.chart()->resize(pWidth, pHeight);
  if (view.chart()->layout()) view.chart()->layout()->activate();
  // Layout requests normally wait for the event loop, which does not run in here. They are
  // delivered now, before the pie is fitted to the final plot area.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  FitPieLabels(view.chart());
  QImage image(pWidth, pHeight, QImage::Format_ARGB32_Premultiplied);
  // A background colour with transparency would otherwise let undefined pixels show through.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  view.render(&painter, QRectF(0, 0, pWidth, pHeight), QRect(0, 0, pWidth, pHeight));
  painter.end();
  // Called while the chart still stands in its final layout; the view and the chart die when this
  // method returns.
  if (pLookAt) pLookAt(view.chart());
  view.hide();
  return image;
}

void TKivBaseChart::ExportWithResolution(const std::string& pFileName, int pWidth, int pHeight) {
  const QImage image = Render(pWidth, pHeight);
  const QString path = Q(pFileName);
  // The file's extension picks the format.
  QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
  if (format == "jpeg") format = "jpg";
  // Drawn in memory, then written as every output is: aside and renamed, so that a failed export
  // leaves no partial picture, and through a link only where the rules of shared folders allow.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // JPEG and BMP are written without transparency, so the picture is first turned into plain RGB.
  // An encoding failure throws before the target file is touched.
  if (!writer.write(format == "jpg" || format == "bmp" ? image.convertToFormat(QImage::Format_RGB32) : image))
    throw std::runtime_error("Cannot write " + pFileName + ": " + writer.errorString().toStdString());
  try {
    TOutputFile::Replace(pFileName, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  } catch (const EOSError& e) {
    // Passed on as the same type as an encoding failure, so callers need to catch only one.
    throw std::runtime_error(e.Message());
  }
}

void TKivBaseChart::ExportToClipBoard() {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setImage(Render(std::max(1, width()), std::max(1, height())));
}

// pIndex counts only when the result is true; on a miss near a line's point it may have been
// written all the same. For lines it is the place of the point in its series, otherwise the index
// of the segment.
bool TKivBaseChart::HitTest(QPoint pPoint, int& pIndex) {
  QChart* chart = Chart();
  const auto drawn = DrawnSegments();
  if (chart->series().isEmpty() || (fKind != TKind::Line && drawn.empty())) return false;
  // Goes from this widget through the view and the scene to the chart's own coordinates, in which
  // plotArea and the mappings are given.
  const QPointF scene = d->View->mapToScene(d->View->mapFrom(this, pPoint));
  const QPointF point = chart->mapFromScene(scene);
  if (fKind == TKind::Pie) {
    auto* series = qobject_cast<QPieSeries*>(chart->series().front());
    if (!series) return false;
    const QRectF area = chart->plotArea();
    const double radius = series->pieSize() * std::min(area.width(), area.height()) / 2;
    const QPointF centre(area.left() + area.width() * series->horizontalPosition(),
                         area.top() + area.height() * series->verticalPosition());
    const double dx = point.x() - centre.x(), dy = point.y() - centre.y();
    // A tenth beyond the radius still counts, as selected slices are drawn pulled out.
    if (std::hypot(dx, dy) > radius * 1.1) return false;
    // The arguments are turned so that the angle runs clockwise from the top like Qt's slices: a
    // point to the right gives 90, one to the left gives -90 and so 270.
    double angle = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
    if (angle < 0) angle += 360;
    const auto slices = series->slices();
    for (int i = 0; i < slices.size() && i < static_cast<int>(drawn.size()); ++i) {
      const double start = slices[i]->startAngle();
      if (angle >= start && angle < start + slices[i]->angleSpan()) {
        pIndex = drawn[static_cast<size_t>(i)].Index;
        return true;
      }
    }
    return false;
  }
  if (fKind == TKind::Bar) {
    QAbstractSeries* series = chart->series().front();
    const QPointF value = chart->mapToValue(point, series);
    const bool horizontal = d->Orientation == 1;
    const double along = horizontal ? value.y() : value.x();
    const double amount = horizontal ? value.x() : value.y();
    const int slot = static_cast<int>(std::lround(along));
    const int count = static_cast<int>(drawn.size());
    // A bar fills 0.7 of its slot, so 0.35 on each side of the middle; the little more allows for
    // rounding. Beyond that lies the gap between bars.
    if (slot < 0 || slot >= count || std::abs(along - slot) > 0.36) return false;
    const int i = d->BarAtSlot(slot, count);
    const double v = drawn[static_cast<size_t>(i)].Value;
    // Only the bar itself counts, between zero and its value, not the empty space beyond its end.
    if (amount < std::min(0.0, v) || amount > std::max(0.0, v)) return false;
    pIndex = drawn[static_cast<size_t>(i)].Index;
    return true;
  }
  // Line: the point of any line within a few pixels, the nearest first; its index in its series
  // (the series share their moments).
  double best = 6.01;
  const auto shown = chart->series();
  int drawnSeries = 0;
  for (const auto& data : d->Series) {
    if (data->Points.empty()) continue;
    // Series without points are skipped without advancing the counter, just as Rebuild adds no
    // line for them; otherwise the points would be measured against the wrong line.
    QAbstractSeries* series = shown.value(drawnSeries++);
    if (!series) break;
    for (size_t i = 0; i < data->Points.size(); ++i) {
      const QPointF at = chart->mapToPosition(QPointF(d->LineX(data->Points[i].X), data->Points[i].Y), series);
      const double distance = std::hypot(at.x() - point.x(), at.y() - point.y());
      if (distance < best) {
        best = distance;
        pIndex = static_cast<int>(i);
      }
    }
  }
  return best <= 6;
}

// The reverse of HitTest for pies and bars: a point of the widget that lies on the segment. Line
// charts have no segments and give false.
bool TKivBaseChart::SegmentCenter(int pIndex, QPoint& pPoint) {
  QChart* chart = Chart();
  const auto drawn = DrawnSegments();
  if (chart->series().isEmpty()) return false;
  auto toClient = [&](QPointF pChartPoint) {
    return d->View->mapTo(this, d->View->mapFromScene(chart->mapToScene(pChartPoint)));
  };
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].Index != pIndex) continue;
    if (fKind == TKind::Pie) {
      auto* series = qobject_cast<QPieSeries*>(chart->series().front());
      QPieSlice* slice = series->slices().value(static_cast<int>(i));
      if (!slice) return false;
      const QRectF area = chart->plotArea();
      // Six tenths of the way out from the centre, which is on the slice and also clear of the
      // hole of a doughnut.
      const double radius = series->pieSize() * std::min(area.width(), area.height()) / 2 * 0.6;
      const double angle = (slice->startAngle() + slice->angleSpan() / 2) * std::numbers::pi / 180.0;
      const QPointF centre(area.left() + area.width() * series->horizontalPosition(),
                           area.top() + area.height() * series->verticalPosition());
      pPoint = toClient(QPointF(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle)));
      return true;
    }
    if (fKind == TKind::Bar) {
      // Half the value is the middle of the bar's length, whichever way the bar runs.
      const double v = drawn[i].Value / 2;
      const double slot = d->BarAtSlot(static_cast<int>(i), static_cast<int>(drawn.size()));
      const QPointF value = d->Orientation == 1 ? QPointF(v, slot) : QPointF(slot, v);
      pPoint = toClient(chart->mapToPosition(value, chart->series().front()));
      return true;
    }
  }
  return false;
}

void TKivBaseChart::Click(QMouseEvent* pEvent, bool pDouble) {
  setFocus(Qt::MouseFocusReason);
  TKivMouseEvent event;
  event.X = pEvent->position().toPoint().x();
  event.Y = pEvent->position().toPoint().y();
  event.DoubleClick = pDouble;
  event.Button = pEvent->button();
  int index = -1;
  event.NoSegment = !HitTest(pEvent->position().toPoint(), index);
  // -1 is also the index of the collected slice, so handlers must look at NoSegment to tell it
  // from a click beside the pie.
  event.Index = event.NoSegment ? -1 : index;
  // Qt sends a normal press before a double click, so the slice is already selected by then; with
  // Ctrl, handling it twice would take it out again.
  if (fKind == TKind::Pie && !pDouble && event.Button == Qt::LeftButton) {
    // A click selects the slice under the mouse; Ctrl adds to the selection.
    if (event.NoSegment) d->Selected.clear();
    else if (pEvent->modifiers() & Qt::ControlModifier) {
      auto found = std::find(d->Selected.begin(), d->Selected.end(), index);
      if (found == d->Selected.end()) d->Selected.push_back(index);
      else d->Selected.erase(found);
    } else d->Selected = {index};
    // Redrawn before the handler is called, which then finds the new selection both stored and
    // shown.
    Rebuild();
  }
  if (OnKivClick) OnKivClick(event);
}

void TKivBaseChart::mousePressEvent(QMouseEvent* pEvent) { Click(pEvent, false); }
void TKivBaseChart::mouseDoubleClickEvent(QMouseEvent* pEvent) { Click(pEvent, true); }

void TKivBaseChart::mouseMoveEvent(QMouseEvent* pEvent) {
  int index = -3;
  if (!HitTest(pEvent->position().toPoint(), index)) index = -3;
  // Moving on within one segment does nothing more, so the handler is asked only when the segment
  // changes.
  if (index == d->HoverIndex) return;
  d->HoverIndex = index;
  if (index == -3) {
    QToolTip::hideText();
    return;
  }
  TKivHintEvent hint;
  hint.Index = index;
  // The share is taken of what is drawn, collected slice and free space included. It stays 0 for
  // an empty total.
  double total = 0;
  for (const TDrawnSegment& s : DrawnSegments()) {
    total += std::max(0.0, s.Value);
    if (s.Index == index) hint.Text = s.Name, hint.Value = s.Value;
  }
  hint.Percentage = total > 0 ? 100.0 * hint.Value / total : 0;
  if (OnKivHint) OnKivHint(hint);
  // Looked at after the handler has run; without text there is no tooltip.
  if (hint.NoHint || hint.Text.empty()) QToolTip::hideText();
  else QToolTip::showText(pEvent->globalPosition().toPoint(), Lines(hint.Text), this);
}

void TKivBaseChart::keyPressEvent(QKeyEvent* pEvent) {
  TKivKeyEvent event;
  const int key = pEvent->key();
  // Both Enter keys give 13 and Delete gives 46. Qt's codes from Key_0 to Key_Z equal the
  // character codes and pass unchanged. Other keys go to the base class, so that moving the focus
  // still works.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) event.KeyCode = 13;
  else if (key == Qt::Key_Delete) event.KeyCode = 46;
  else if (key >= Qt::Key_0 && key <= Qt::Key_Z) event.KeyCode = key;
  else {
    QWidget::keyPressEvent(pEvent);
    return;
  }
  const Qt::KeyboardModifiers m = pEvent->modifiers();
  // One bit for each modifier, so Ctrl and Shift together give 0x30000.
  event.Modifiers = (m & Qt::ShiftModifier ? 0x10000 : 0) | (m & Qt::ControlModifier ? 0x20000 : 0) |
                    (m & Qt::AltModifier ? 0x40000 : 0);
  if (OnKivKey) OnKivKey(event);
}

void TKivBaseChart::wheelEvent(QWheelEvent* pEvent) {
  // A usual wheel notch is 120 units, so one notch is one step: ten percent of zoom with Ctrl, or
  // one bar of scrolling.
  const int steps = pEvent->angleDelta().y() / 120;
  if (steps == 0) return;
  if (pEvent->modifiers() & Qt::ControlModifier) {
    // The user's zoom: the presenter hears of it and may clamp it.
    d->Zoom = std::max(1, d->Zoom + steps * 10);
    Rebuild();
    // Told after the redraw, with the new zoom stored. A handler that sets another value through
    // Set_Zoom causes one more rebuild.
    if (OnPropertyChanged) OnPropertyChanged();
  } else if (fKind == TKind::Bar) {
    // Turning the wheel up goes towards the first bar. The value may leave the range here, as
    // Rebuild clamps it when only part of the bars is shown.
    d->FirstVisible -= steps;
    Rebuild();
  }
  pEvent->accept();
}

void TKivBaseChart::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // The segments have moved under the mouse, so the next move must ask for its hint anew, even for
  // the same segment.
  d->HoverIndex = -3;
}

bool TKivBaseChart::event(QEvent* pEvent) {
  // Carries a new widget font over into the chart's size; Rebuild takes the rest of the font from
  // the widget itself.
  if (pEvent->type() == QEvent::FontChange) SetFontSize(static_cast<float>(std::abs(font().pointSizeF())));
  return QWidget::event(pEvent);
}

} // namespace kiv
