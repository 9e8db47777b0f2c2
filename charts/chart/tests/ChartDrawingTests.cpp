// Pies and lines as their pictures draw them: every slice label whole and inside the picture, and
// the scans of one day spread over a time axis that spans them.
#include "charts/chart/Kiv.UI.Charting.h"
#include "lib/core/Kiv.DateTime.h"

#include <QCoreApplication>
#include <QImage>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

namespace {

// Draws a pie and line charts and checks the result as geometry: label boxes for a given picture
// size, coloured pixels in a rendered image, and point positions mapped to chart coordinates. The
// pie is filled from one table of named slices, which the test reads again to work out which
// labels it must find. The line tests fill their series between BeginEdit and EndEdit and look at
// the drawing only after that.
struct TDrawingSlice {
  const char* Name;
  double Value;
  const char* Figure;
};

// The share of /usr's folders a trial run drew with its biggest labels cut.
const std::vector<TDrawingSlice>& UsrSlices() {
  static const std::vector<TDrawingSlice> slices = {
      {"lib", 5400, "5.4 GB"},      {"local", 2700, "2.7 GB"},  {"share", 1100, "1.1 GB"}, {"bin", 389, "389.0 MB"},
      {"include", 155, "154.8 MB"}, {"libexec", 60, "60.2 MB"}, {"sbin", 30, "30.1 MB"},   {"src", 6, "6.4 MB"},
  };
  return slices;
}

// Fills the chart's first series with one slice per table row, numbered from 0. The chart replaces
// the percent token by the slice's share of the sum 9840, so "lib" ends as "lib 5.4 GB 54.9 %".
void FillPie(TKivPieChart& pChart, bool pLegend) {
  pChart.setOption(coLegend, pLegend);
  pChart.BeginEdit();
  int position = 0;
  for (const TDrawingSlice& s : UsrSlices()) {
    // Each step adds 0x10 to all three colour channels. The eighth slice has 0x90D0F0, so no
    // channel carries into the next.
    pChart.Series()->AddValueWithLabel(s.Value, position, s.Name, 0xFF206080 + static_cast<TArgb>(position) * 0x101010,
                                       std::string(s.Name) + " " + s.Figure + " #PERCENT{P1}");
    ++position;
  }
  pChart.EndEdit();
}

} // namespace

TEST(PieLabelLayout, EveryLabelIsWholeInsideThePictureAndApartFromTheOthers) {
  struct TCase {
    int Width, Height;
    bool Legend;
    // Labels beside the pie, else the figures in the legend.
    bool Beside;
  };
  const TCase cases[] = {{800, 800, false, true},
                         {800, 800, true, true},
                         {1280, 640, true, true},
                         {640, 360, true, true},
                         {400, 400, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + (c.Legend ? " with legend" : ""));
    TKivPieChart chart;
    FillPie(chart, c.Legend);
    std::vector<std::string> expected;
    double total = 0;
    for (const auto& s : UsrSlices()) total += s.Value;
    // Slices under 2 % get no label. Of 9840 that is 196.8, so "bin" (389) is the smallest one
    // expected and "include" (155) the first left out, which makes four labels.
    for (const auto& s : chart.DrawnSegments())
      if (s.Value / total >= 0.02) expected.push_back(s.Label);
    const std::vector<TKivBaseChart::TPieLabel> labels = chart.PieLabels(c.Width, c.Height);
    ASSERT_EQ(labels.size(), expected.size());
    const QRectF picture(0, 0, c.Width, c.Height);
    for (size_t i = 0; i < labels.size(); ++i) {
      SCOPED_TRACE(labels[i].Text);
      EXPECT_NE(std::find(expected.begin(), expected.end(), labels[i].Text), expected.end()) << "the label is whole";
      EXPECT_EQ(labels[i].InLegend, !c.Beside);
      // A label in the legend has no place beside the pie to check, so the box tests below are
      // skipped for it.
      if (labels[i].InLegend) continue;
      const QRectF& box = labels[i].Box;
      EXPECT_TRUE(picture.contains(box)) << box.left() << "," << box.top() << " " << box.width() << "x" << box.height();
      // An empty box would overlap nothing and pass the test below, hence a least width.
      EXPECT_GT(labels[i].Box.width(), 20);
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_TRUE(labels[j].InLegend || !labels[i].Box.intersects(labels[j].Box)) << labels[j].Text;
    }
    // The biggest slices keep their figures.
    for (const char* whole : {"lib 5.4 GB 54.9 %", "local 2.7 GB 27.4 %"}) {
      bool found = false;
      for (const auto& label : labels) found = found || label.Text == whole;
      EXPECT_TRUE(found) << whole;
    }
  }
}

TEST(HistoryLineDrawing, ScansOfOneDaySpreadOverTheTimeAxis) {
  TKivLineChart chart;
  chart.BeginEdit();
  // Dates count in days, so hours are added as a fraction: 9.5 / 24 is half past nine. The three
  // scans span only two and a half hours.
  const double day = EncodeDate(2026, 12, 29);
  IKivSeries* size = chart.Series();
  size->Set_SeriesTitle("Size");
  size->Set_SeriesColor(0xFF00B000);
  IKivSeries* allocated = chart.AddSeries();
  allocated->Set_SeriesTitle("Allocated");
  allocated->Set_SeriesColor(0xFFD00000);
  const double hours[] = {9.5, 11.25, 12.0};
  const double sizes[] = {9.58e9, 9.60e9, 9.61e9};
  for (int i = 0; i < 3; ++i) {
    size->AddValue(day + hours[i] / 24, sizes[i], i == 2 ? "9.6 GB" : "");
    // The extra 3.2e8 lifts this line clear of the other one, so neither covers the pixels the
    // scan below counts.
    allocated->AddValue(day + hours[i] / 24, sizes[i] + 3.2e8, i == 2 ? "9.9 GB" : "");
  }
  chart.EndEdit();
  const QImage image = chart.Render(800, 800);
  // Pixels of each line's colour: how many, and how far apart across the picture.
  struct TInk {
    // The starting ends are reversed, so the first pixel sets both. A colour that is not found
    // leaves -1 - 800, which fails the distance check.
    int Count = 0, Left = 800, Right = -1;
  } green, red;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      // The thresholds bracket 0x00B000 and 0xD00000. Grey text, grid and background have equal
      // channels, which cannot be above 130 and below 90 at once, so they count for neither line.
      TInk* ink = p.green() > 130 && p.red() < 90 && p.blue() < 90   ? &green
                  : p.red() > 150 && p.green() < 90 && p.blue() < 90 ? &red
                                                                     : nullptr;
      if (!ink) continue;
      ++ink->Count;
      ink->Left = std::min(ink->Left, x);
      ink->Right = std::max(ink->Right, x);
    }
  for (const TInk* ink : {&green, &red}) {
    EXPECT_GT(ink->Count, 600) << "a line and its markers, not dots";
    EXPECT_GT(ink->Right - ink->Left, 400) << "the scans' times are apart on the axis";
  }
}

// Scans minutes and days apart: spread by time, the close ones crowd together; evenly spaced, each
// is one step from the next, and the axis names each of them under its point.
TEST(HistoryLineDrawing, EqualizedScansAreOneStepApart) {
  const double start = EncodeDate(2026, 12, 29) + 9.0 / 24;
  // Minutes are written as parts of 1440 per day: the scans lie 0, 2, 5 and 50 minutes and 3 days
  // after the start.
  const double moments[] = {start, start + 2.0 / 1440, start + 5.0 / 1440, start + 50.0 / 1440, start + 3};
  for (const double equalization : {0.0, 0.2}) {
    SCOPED_TRACE(equalization);
    TKivLineChart chart;
    chart.resize(900, 500);
    // Shown and laid out first, because the positions asked for below depend on the size of the
    // plot area.
    chart.show();
    QCoreApplication::processEvents();
    chart.Set_Equalization(equalization);
    chart.BeginEdit();
    IKivSeries* size = chart.Series();
    size->Set_SeriesTitle("Size");
    for (int i = 0; i < 5; ++i) size->AddValue(moments[i], 100 + 10 * i, i == 4 ? "140 MB" : "");
    chart.EndEdit();
    QChart* drawn = chart.Chart();
    ASSERT_FALSE(drawn->series().isEmpty());
    auto* line = qobject_cast<QLineSeries*>(drawn->series().front());
    ASSERT_NE(line, nullptr);
    std::vector<double> x;
    // Compared in chart coordinates, not in the points' own x values, so the same measure serves
    // both kinds of axis.
    for (const QPointF& p : line->points()) x.push_back(drawn->mapToPosition(p, line).x());
    ASSERT_EQ(x.size(), 5u);
    std::vector<double> steps;
    for (size_t i = 1; i < x.size(); ++i) steps.push_back(x[i] - x[i - 1]);
    if (equalization > 0) {
      for (double step : steps) {
        EXPECT_GT(step, 80);
        EXPECT_NEAR(step, steps.front(), 1.0);
      }
      auto* axis = qobject_cast<QCategoryAxis*>(drawn->axes(Qt::Horizontal).value(0));
      ASSERT_NE(axis, nullptr) << "the moments are named on an axis of steps";
      EXPECT_EQ(axis->count(), 5);
    } else {
      // The first gap is 2 minutes and the last 4270, so a factor of 10 leaves much room.
      EXPECT_LT(steps[0] * 10, steps[3]) << "minutes apart lie closer than days apart";
    }
    // The clicked point is found at its place either way.
    int index = -1;
    auto* view = chart.findChild<QChartView*>();
    ASSERT_NE(view, nullptr);
    // HitTest takes widget coordinates, so the last point goes from its value to the chart, the
    // scene, the view and at last the widget.
    const QPoint last =
        view->mapTo(&chart, view->mapFromScene(drawn->mapToScene(drawn->mapToPosition(line->points().back(), line))));
    EXPECT_TRUE(chart.HitTest(last, index));
    EXPECT_EQ(index, 4);
  }
}
