// The text a tree control shows, as delimited text, CSV, HTML and RTF, and the copy action's two
// clipboard flavours.
#include "export/ui/Kiv.UI.VirtualTree.Exporting.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Progress.h"

#include <gtest/gtest.h>

#include <map>
#include <atomic>
#include <thread>

using namespace kiv;

namespace {

// Renders a small tree control as text in several formats and compares the results with exact
// strings or fragments. The fixture builds the nodes and serves their cell texts through the
// tree's callback; the settings it hands out choose the format, and the tests then narrow the
// nodes, cancel halfway or ask from another thread. This clipboard keeps the written contents in
// memory, so that the copy action's flavours can be read back. It is installed for the whole
// program and has to be removed at the end of the test.
class TMemoryClipboard : public IClipboardBackend {
public:
  TMimeContents Contents;
  TMimeContents Read() override { return Contents; }
  void Write(const TMimeContents& pContents) override { Contents = pContents; }
  std::string Get(const std::string& pMime) const {
    for (const auto& [mime, data] : Contents)
      if (mime == pMime) return data;
    // Tells a flavour that was not written from one that was written empty.
    return "<none>";
  }
};

// Name and size columns over a small tree: top (a, b (b1)), "x;y".
struct TTreeFixture {
  TVirtualStringTreeEx Tree;
  // Every node needs its row of two cells before its text is asked for, because the callback picks
  // the cell without checking.
  std::map<PVirtualNode, std::vector<std::string>> Cells;
  PVirtualNode Top, A, B, B1, XY;

  TTreeFixture() {
    Tree.AddColumn("Name", 100);
    Tree.AddColumn("Size", 60, TVTAlignment::taRightJustify);
    // The callback holds this fixture's address, so the fixture must stay where it was built.
    Tree.OnGetText = [this](PVirtualNode pNode, int pColumn) { return Cells[pNode][static_cast<size_t>(pColumn)]; };
    // The sizes cover separate cases: a number with a grouping comma and a unit, a percentage, a
    // leading decimal separator, a bare number and plain text.
    Top = Add(nullptr, "top", "1,234 KB");
    A = Add(Top, "a \"quoted\"", "12.5 %");
    B = Add(Top, "b", ".5");
    B1 = Add(B, "b1", "7");
    XY = Add(nullptr, "x;y", "n/a");
  }
  PVirtualNode Add(PVirtualNode pParent, std::string pName, std::string pSize) {
    // The node comes first, as its address is the key for the cells.
    PVirtualNode node = Tree.AddChild(pParent);
    Cells[node] = {std::move(pName), std::move(pSize)};
    return node;
  }
  TVtExportSettings Settings(TFileFilter pFilter) {
    TVtExportSettings settings = TVtExportSettings::Create(pFilter, "Title");
    settings.Progress = Make<TDummyProgressControl>();
    return settings;
  }
};

// Stops after a number of nodes.
class TCancellingProgress : public TDummyProgressControl {
public:
  int Left;
  explicit TCancellingProgress(int pAfter) : Left(pAfter) {}
  // Cancels on the step that brings the count to exactly zero: with 2, the second step cancels and
  // two lines are written. A start of 0 goes to -1 and doesn't cancel.
  void StepIt(int pDelta, const std::string& a, const std::string& b) override {
    TDummyProgressControl::StepIt(pDelta, a, b);
    if (--Left == 0) Cancel();
  }
};

} // namespace

TEST(VirtualTreeExport, TextIndentsByLevelAndCSVQuotesTextButNotNumbers) {
  TTreeFixture f;
  // Each level indents by two blanks, so b1 at the third level gets four. The comma is the
  // separator here and is dropped from "1,234 KB"; quotes stay as they are.
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, f.Settings(TFileFilter::ffText)),
            "Name,Size\ntop,1234 KB\n  a \"quoted\",12.5 %\n  b,.5\n    b1,7\nx;y,n/a\n");
  // CSV: captions quoted, quotes doubled, numbers (a unit, a percent sign) bare, a text that starts
  // with the decimal separator quoted. The separator is the grouping character: numbers lose it.
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, f.Settings(TFileFilter::ffCsv)),
            "\"Name\",\"Size\"\n\"top\",1234 KB\n\"a \"\"quoted\"\"\",12.5 %\n\"b\",\".5\"\n\"b1\",7\n"
            "\"x;y\",\"n/a\"\n");
  // Subtitles before the header; no header at all without IncludeHeader.
  TVtExportSettings settings = f.Settings(TFileFilter::ffText);
  settings.SubTitleList = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Scan of /data"});
  // rfind with position 0 looks only at the beginning, so a result of 0 means that the text starts
  // with this string.
  EXPECT_EQ(
      TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, settings).rfind("\nScan of /data\n\nName,Size\n", 0),
      0u);
  // The subtitles are still set, yet the text starts with the first node: they go away together
  // with the header.
  settings.IncludeHeader = false;
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, settings).rfind("top,", 0), 0u);
}

TEST(VirtualTreeExport, MarkStatesAndExpansionChooseTheNodes) {
  TTreeFixture f;
  f.Tree.SetOption(toCheckSupport, true);
  for (PVirtualNode node : {f.Top, f.A, f.B, f.B1, f.XY}) f.Tree.SetCheckType(node, TCheckType::ctCheckBox);
  // Mixed and pressed states count as checked as well, even csUncheckedPressed. Top and "x;y" stay
  // unchecked and are left out, while the nodes below Top keep the indent of their level.
  f.A->CheckState = TCheckState::csCheckedNormal;
  f.B->CheckState = TCheckState::csMixedNormal;
  f.B1->CheckState = TCheckState::csUncheckedPressed;
  TVtExportSettings checked = f.Settings(TFileFilter::ffText);
  checked.IncludeHeader = false;
  checked.MarkStates = {TMarkState::ms_Checked};
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, checked),
            "  a \"quoted\",12.5 %\n  b,.5\n    b1,7\n");

  // A selected node brings its children along unless only expanded nodes are asked for.
  f.Tree.SetOption(toMultiSelect, true);
  f.Tree.SetSelected(f.B, true);
  TVtExportSettings selected = f.Settings(TFileFilter::ffText);
  selected.IncludeHeader = false;
  selected.MarkStates = {TMarkState::ms_Selected};
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, selected), "  b,.5\n    b1,7\n");
  selected.ExpandedOnly = true;
  // Opens the way to b but leaves b itself collapsed, so b1 is dropped this time.
  f.Tree.SetExpanded(f.Top, true);
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, selected), "  b,.5\n");

  // Cancelling yields the lines written so far.
  TVtExportSettings cancelled = f.Settings(TFileFilter::ffText);
  cancelled.IncludeHeader = false;
  cancelled.Progress = Make<TCancellingProgress>(2);
  EXPECT_EQ(TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, cancelled),
            "top,1234 KB\n  a \"quoted\",12.5 %\n");
}

TEST(VirtualTreeExport, HTMLIsEscapedAndRTFComesWithoutItsDocumentBraces) {
  TTreeFixture f;
  f.Cells[f.XY][0] = "<b>&\"x\"";
  const std::string html = TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, f.Settings(TFileFilter::ffHtml));
  EXPECT_NE(html.find("<td style=\"padding-left:0px;\">&lt;b&gt;&amp;&quot;x&quot;</td>"), std::string::npos);
  // Level 2 is indented by 32 pixels, 16 for each level, and the size cell takes its right
  // alignment from the column.
  EXPECT_NE(html.find("<td style=\"padding-left:32px;\">b1</td><td style=\"text-align:right;\">7</td>"), std::string::npos);
  // Looks through the whole output, so an unescaped copy of the cell anywhere would be noticed.
  EXPECT_EQ(html.find("<b>"), std::string::npos);

  // Braces and the backslash are control characters in RTF and need a backslash before them. The
  // accented letter is outside ASCII and becomes its decimal code 233, followed by "?" for readers
  // that don't know Unicode.
  f.Cells[f.A][0] = "{a}\\ \u00e9";
  const std::string rtf = TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, f.Settings(TFileFilter::ffRtf));
  EXPECT_EQ(rtf.find("{\\rtf1"), std::string::npos);
  EXPECT_EQ(rtf.rfind("\\ansi", 0), 0u);
  EXPECT_NE(rtf.find("\\li240 \\{a\\}\\\\ \\u233?\\tab 12.5 %\\par"), std::string::npos);
  EXPECT_NE(rtf.back(), '}');
  // "\par" has four characters, and with the carriage return and line feed that makes six.
  EXPECT_EQ(rtf.substr(rtf.size() - 6), "\\par\r\n");

  try {
    TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, f.Settings(TFileFilter::ffPdf));
    // Reached only when nothing was thrown. An exception of another type passes the catch and
    // fails the test too.
    ADD_FAILURE();
  } catch (const ENotImplemented& e) {
    EXPECT_STREQ(e.what(), "No textual representation for file type: pdf");
  }
}

TEST(VirtualTreeExport, RepresentationAskedFromAWorkerIsMadeOnTheMainThread) {
  TTreeFixture f;
  std::string text;
  // Set after the text is stored; the text itself is read only after the join.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    text = TVirtualStringTreeHelper::GetTextualRepresentation(f.Tree, f.Settings(TFileFilter::ffText));
    done = true;
  });
  // The worker's request is carried out by this thread, so the queue has to be served while
  // waiting. A join alone would wait for a worker that is itself waiting. The limit keeps a
  // failure from hanging the run.
  TMainThreadQueue::PumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
  worker.join();
  EXPECT_EQ(text.rfind("Name,Size\ntop,", 0), 0u);
}

TEST(VirtualTreeExport, CopyActionPutsTabbedTextAndSemicolonSeparatedValuesOnTheClipboard) {
  // The test keeps its own reference to read the contents after each copy.
  auto clipboard = std::make_shared<TMemoryClipboard>();
  SetClipboardBackend(clipboard);
  TTreeFixture f;
  TVirtualStringTreeCopy copy;
  EXPECT_EQ(copy.text().toStdString(), "&Copy to Clipboard");
  copy.SetTree(&f.Tree);
  copy.trigger();
  // The separator is a tab here, so the comma in "1,234 KB" stays, unlike in the comma separated
  // text.
  EXPECT_EQ(clipboard->Get(MimeText),
            "Name\tSize\ntop\t1,234 KB\n  a \"quoted\"\t12.5 %\n  b\t.5\n    b1\t7\nx;y\tn/a\n");
  // Without quotes asked for, only the cells that would break a record are quoted.
  EXPECT_EQ(clipboard->Get(MimeCSV), "Name;Size\ntop;1,234 KB\n\"a \"\"quoted\"\"\";12.5 %\nb;.5\nb1;7\n\"x;y\";n/a\n");

  // One selected node with SelectedOnly still copies every node; two copy those two.
  f.Tree.SetOption(toMultiSelect, true);
  copy.SetSelectedOnly(true);
  f.Tree.SetSelected(f.XY, true);
  copy.trigger();
  // Only "x;y" is selected, so finding "top" shows that the selection was ignored.
  EXPECT_NE(clipboard->Get(MimeText).find("top\t"), std::string::npos);
  f.Tree.SetSelected(f.Top, true);
  copy.trigger();
  // Top brings its direct children a and b along, but not b1, which lies one level deeper.
  EXPECT_EQ(clipboard->Get(MimeText), "Name\tSize\ntop\t1,234 KB\n  a \"quoted\"\t12.5 %\n  b\t.5\nx;y\tn/a\n");
  SetClipboardBackend(nullptr);
}
