// What the HTML writers put into a document: escaped names and percent-encoded links (checked
// with libxml2's HTML parser), the folding tree, appending, style sheets, pictures embedded or
// beside the report, and the clipboard form.
#include "testsupport/Kiv.Test.Export.h"
#include "testsupport/Kiv.Test.RealScan.h"

#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.StringUtils.h"

#include <libxml/HTMLparser.h>

#include <gtest/gtest.h>

#include <regex>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

// Makes the columns of the set visible on the HTML medium too, in the set's order.
void ShowOnHTML(const Ref<IViewTypeColumns>& pColumns, const std::vector<TColumnSpec>& pSpecs) {
  // The counter also runs on for specs whose column has no HTML settings, so positions may have
  // gaps but keep the order of the set.
  int32_t order = 0;
  for (const auto& spec : pSpecs) {
    Ref<IColumnSettings> settings;
    if (pColumns->GetColumn(VT(spec.ViewType))->GetMedia()->TryGetValue(TMediaType::cmHTML, settings)) {
      settings->SetVisible(true);
      settings->SetWidth(spec.Width);
      settings->SetOrder(order);
    }
    ++order;
  }
  // Visibility and positions were changed directly on the settings objects, so the visible order
  // of the column set is reset once, after the last change.
  pColumns->ResetVisibleOrder();
}

// Builds on MakeOptions and then narrows the HTML medium to a known start: no appending, column
// captions without a summary, sorting by Size. A test that needs something else changes it on the
// returned options before the export.
Ref<TTestOptions> HTMLOptions(const std::vector<TColumnSpec>& pSpecs) {
  auto options = MakeOptions(pSpecs);
  ShowOnHTML(options->Columns, pSpecs);
  auto html = options->GetMedia()->GetItem(TMediaType::cmHTML);
  // With appending off, several runs into one path within a test each leave a single document, as
  // the style sheet test needs.
  html->SetAppendtoFiles(false);
  html->SetHeaderSettings({THeaderSetting::ColumnHeaders});
  options->Columns->SetSortOptions(TMediaType::cmHTML, TColumnSortSettings::Create(VT(TViewType::vt_Size)));
  return options;
}

// The errors libxml2's HTML parser reports for a document.
std::vector<std::string> ParseErrors(const std::string& pDocument) {
  std::vector<std::string> errors;
  htmlParserCtxtPtr context = htmlNewParserCtxt();
  // The handler is a plain C function pointer, so the lambda captures nothing and gets the vector
  // through the user pointer.
  xmlSetStructuredErrorFunc(&errors, [](void* pErrors, xmlError* pError) {
    static_cast<std::vector<std::string>*>(pErrors)->push_back(pError->message ? pError->message : "?");
  });
  // The size is passed along, so a zero byte in the text would not end the input early, and UTF-8
  // is set from outside instead of being left to the document's meta tag.
  htmlDocPtr doc = htmlCtxtReadMemory(context, pDocument.data(), static_cast<int>(pDocument.size()), "report.html", "UTF-8",
                                      HTML_PARSE_NONET);
  // The handler outlives this call, so it has to be taken back: otherwise a later libxml2 error
  // would write into a vector that no longer exists.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // Without this entry a document that could not be built at all would look like one without
  // errors.
  if (!doc) errors.push_back("no document");
  // The document does not belong to the parser context and is freed on its own; a null document is
  // accepted here.
  xmlFreeDoc(doc);
  htmlFreeParserCtxt(context);
  return errors;
}

bool IsValidUtf8(const std::string& pText) {
  for (size_t at = 0; at < pText.size();) {
    // NextUtf8Char moves the position past what it read, which is what ends this loop, and reports
    // malformed bytes through the flag. An empty text counts as valid.
    bool valid = true;
    NextUtf8Char(pText, at, &valid);
    if (!valid) return false;
  }
  return true;
}

// Keeps a document for a look (and the screenshots) when KIV_HTML_KEEP names a folder.
void Keep(const std::string& pName, const std::string& pText) {
  // Without the variable getenv gives null and nothing is written.
  if (const char* folder = std::getenv("KIV_HTML_KEEP")) WriteFile(std::string(folder) + "/" + pName, pText);
}

// Counts matches that do not overlap, since the search goes on behind each match: "aa" is found
// twice in "aaaa". The searched text must not be empty, or the position would stop advancing.
size_t Count(const std::string& pText, const std::string& pWhat) {
  size_t n = 0;
  for (size_t at = 0; (at = pText.find(pWhat, at)) != std::string::npos; at += pWhat.size()) ++n;
  return n;
}

// A picture view: writes a small PNG (a 2 x 3 picture) when asked.
class TFakePictureChart : public TInterfacedObject, public virtual IImageFileExportable, public virtual IHasTitleForMarkState {
public:
  std::string Title = "Size Chart";
  // Collects the path of each request in order, so a test can see how often a picture was asked
  // for and where it was to go.
  std::vector<std::string> Saved;
  std::string GetTitle(TMarkState) override { return Title; }
  void SaveImageToFile(const TExportOptions& pOptions) override {
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0, 0, 0, 2, 0, 0, 0, 3, 8, 6, 0, 0, 0};
    // The length comes from sizeof because the bytes contain zeros, at which a conversion from a C
    // string would stop.
    WriteFile(pOptions.FilePath, std::string(reinterpret_cast<const char*>(png), sizeof png));
    Saved.push_back(pOptions.FilePath);
  }
};

// Holds what one export needs. The order of the members matters: Options is built from Specs, so
// Specs has to be declared before it.
struct THTMLRun {
  std::vector<TColumnSpec> Specs{{TViewType::vt_Name, 100}, {TViewType::vt_Size, 50}};
  Ref<TTestOptions> Options = HTMLOptions(Specs);
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  TTempFolder Out;

  // Presenter and options share one column set. A test that replaces Options must also set the
  // presenter's Columns again, as the cell test does.
  THTMLRun() { Presenter->Columns = Options->Columns; }
  // Without pRoot the export runs over the presenters alone, and the folding tree test relies on
  // that when it expects a document without a title.
  TExportSettings Settings(std::vector<Ref<IInterface>> pPresenters, Ref<IInterface> pRoot = nullptr) {
    TExportSettings settings = TExportSettings::Create(pRoot, TRecursionLevel::Unrestricted(), std::move(pPresenters));
    settings.Options = Options;
    return settings;
  }
  std::string Run(const Ref<THTMLExport>& pExport, std::vector<Ref<IInterface>> pPresenters) {
    pExport->PerformExport(Settings(std::move(pPresenters)));
    // The exporter is disposed before its file is read, so the returned text is what remains on
    // disk at the end. The path can still be asked for afterwards.
    pExport->Dispose();
    return ReadFile(pExport->FilePath());
  }
  Ref<TMediaSettings> Media() { return Options->GetMedia()->GetItem(TMediaType::cmHTML); }
};

} // namespace

// Each malformed byte gets a replacement character of its own, so \xFF\xFE becomes two of them,
// and so do the control characters 0x07 and 0x7F, while line feed and tab pass. "%" and "#" stay,
// as they have a meaning in links but not in text.
TEST(HTMLExport, EncodeEscapesMarkupAndRepairsTextThatIsNoUtf8) {
  struct TCase {
    std::string Text, Encoded;
  };
  // The text with the zero byte is built with its length of 8, as the literal alone would end at
  // "cut". That way it is Encode that stops at the zero.
  for (const TCase& c : std::vector<TCase>{
           {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
           {"a&b \"q\" 'x'", "a&amp;b &quot;q&quot; &#39;x&#39;"},
           {"100% #1", "100% #1"},
           {"bad\xFF\xFEname", "bad\uFFFD\uFFFDname"},
           {"bell\x07 del\x7F", "bell\uFFFD del\uFFFD"},
           {"line\nnext\ttab", "line\nnext\ttab"},
           {std::string("cut\0here", 8), "cut"},
           {"Grüße ├", "Grüße ├"},
       })
    EXPECT_EQ(THTMLExport::Encode(c.Text), c.Encoded) << c.Text;
}

// The report of a real scan whose names hold markup, quotes, "%", "#", a line break and bytes that
// are no UTF-8: a document without parser errors that shows every name escaped and links to every
// path percent-encoded.
TEST(HTMLExport, HostileNamesOfARealScanComeOutEscapedAndTheirLinksPercentEncoded) {
  TTempFolder top("/tmp");
  const std::string path = top.Path + "top/";
  realscan::MakeSmallTree(path);
  // Each name aims at another rule: markup, the ampersand, both kinds of quotes, the two
  // characters special in URLs, a line break, malformed bytes. A name cannot hold a slash, as
  // create_directories would make two folders of it and the link count below would no longer fit.
  const std::vector<std::string> hostile = {"<script>", "<img src=x onerror=alert(1)>", "a&b", "say \"hi\" it's", "100%", "#hash",
                                            "new\nline", "bad\xFF\xFEname"};
  for (const auto& name : hostile) std::filesystem::create_directories(path + "docs/" + name);
  // One scan serves all three forms, so the hostile folders must exist before it and the root is
  // disposed after the last form.
  Ref<TCustomRoot> root = realscan::ScanAndWait(path);

  // Form 0 is the folding document, 1 the static table and 2 the clipboard form; the expected
  // texts below branch on these numbers.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    auto options = HTMLOptions({{TViewType::vt_Name, 120}, {TViewType::vt_Size, 60}});
    options->GetMedia()->GetItem(TMediaType::cmHTML)->SetHeaderSettings(
        {THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
    TTempFolder out;
    // No presenters are given here: the export works from the scanned root itself, unlike the
    // tests that use THTMLRun.
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>(root->GetHierarchicalObject().Get()),
                                                       TRecursionLevel::Full());
    settings.Options = options;
    std::string html;
    if (form == 2) {
      // The callback is a factory: GetReportAsString hands it a file path, runs the exporter it
      // returns and gives back the text.
      html = TFileStreamExport::GetReportAsString(
          [](const std::string& p) { return Ref<TFileStreamExport>(Make<TClipboardHTMLExport>(p).Get()); }, settings);
      // The clipboard form starts with lines of offsets that are not HTML. They hold no "<", so
      // cutting at the first one leaves the document for the parser.
      html = html.substr(html.find('<'));
    } else {
      // Both branches are converted to the same Ref type, as the conditional operator finds no
      // common type for the two exporter classes by itself.
      Ref<THTMLExport> exporter = form == 0 ? Ref<THTMLExport>(Make<TDynamicHTMLExport>(out.Path + "r.html").Get())
                                            : Ref<THTMLExport>(Make<TStaticHTMLExport>(out.Path + "r.html").Get());
      exporter->PerformExport(settings);
      exporter->Dispose();
      html = ReadFile(out.Path + "r.html");
    }
    Keep("hostile" + std::to_string(form) + ".html", html);
    EXPECT_TRUE(IsValidUtf8(html));
    // Comparing with an empty list instead of asking for emptiness makes a failure print the
    // parser's messages.
    EXPECT_EQ(ParseErrors(html), std::vector<std::string>{});
    // Only the program's own folding script; no name became markup.
    EXPECT_EQ(Count(html, "<script>"), form == 2 ? 0u : 1u);
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    // The ">" and "<" around the name show that it is the whole content of its element.
    EXPECT_NE(html.find(">&lt;script&gt;<"), std::string::npos);
    // The two file forms write the blanks of this short name as &nbsp;, the clipboard form keeps
    // them, so the expected text depends on the form.
    EXPECT_NE(html.find(form == 2 ? ">&lt;img src=x onerror=alert(1)&gt;<" : ">&lt;img&nbsp;src=x&nbsp;onerror=alert(1)&gt;<"),
              std::string::npos);
    EXPECT_NE(html.find("a&amp;b"), std::string::npos);
    EXPECT_NE(html.find(form == 2 ? "say &quot;hi&quot; it&#39;s" : "say&nbsp;&quot;hi&quot;&nbsp;it&#39;s"), std::string::npos);
    EXPECT_NE(html.find("bad\uFFFD\uFFFDname"), std::string::npos);
    // In the visible text the line break stays as it is; in the link of the same folder it has to
    // appear as %0A.
    EXPECT_NE(html.find("new\nline"), std::string::npos);
    if (form == 2) {
      EXPECT_EQ(html.find("<a "), std::string::npos);
      continue;
    }
    // Every link is a file URL whose path holds nothing but unreserved bytes and escapes.
    const std::regex link("<a href=\"([^\"]*)\"");
    size_t links = 0;
    // The capture ends at the first double quote and regex_match demands that the whole capture
    // fits, so both a raw quote and a stray character in a path show up here or in the count. The
    // iterator refers to html and link, which have to live as long as the loop.
    for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it, ++links)
      EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("file://[A-Za-z0-9\\-._~/\\\\:%]*"))) << (*it)[1].str();
    // The root, docs, deep, empty, the two "[Files]" nodes and the hostile folders.
    EXPECT_EQ(links, 6u + hostile.size());
    // Just the temporary folder's path goes through EncodeURLPath. The hostile parts are spelled
    // out by hand, so the expectation does not lean on the function under test.
    const std::string docs = "file://" + THTMLUtils::EncodeURLPath(path) + "docs/";
    // The links carry the raw bytes of the name, %FF%FE, where the text shows replacement
    // characters: a link has to lead to the folder as it is called on disk.
    for (const char* encoded : {"%3Cscript%3E/", "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E/", "a%26b/", "say%20%22hi%22%20it%27s/", "100%25/",
                                "%23hash/", "new%0Aline/", "bad%FF%FEname/"})
      EXPECT_NE(html.find("<a href=\"" + docs + encoded + "\""), std::string::npos) << encoded;
  }
  root->Dispose();
}

// Three levels in the folding form: the root row's children show, the grandchildren sit in a
// "leaf" block after their parent and start folded; branches and indents follow the last child.
TEST(HTMLExport, FoldingTreeNestsDeeperRowsInLeafBlocksWithBranchesAndIndents) {
  THTMLRun run;
  auto root = Make<TFakeRow>("root", 10);
  // Among siblings the sizes fall in the order of adding, 6 and 4, then 3 and 2, and the expected
  // branches treat the later, smaller one as the last child.
  auto a = root->Add("a", 6), b = root->Add("b", 4);
  // Add returns the new child, so the chained call puts a1x below a1 and not below a.
  a->Add("a1", 3)->Add("a1x", 1);
  a->Add("a2", 2);
  b->Add("b1", 1);
  run.Presenter->Provider->Rows = Ref<IInterface>(root.Get());
  const std::string html = run.Run(Make<TDynamicHTMLExport>(run.Out.Path + "t.html"), {Ref<IInterface>(run.Presenter.Get())});
  Keep("tree.html", html);
  EXPECT_EQ(ParseErrors(html), std::vector<std::string>{});

  // Cuts out the start of one row: it finds the cell by its name, then goes back to the nearest
  // table start, which works because each row is a table of its own. The closing tag in the search
  // keeps "a" from matching "a1".
  auto row = [&](const std::string& pName) {
    const size_t at = html.find("&nbsp;" + pName + "</td>");
    EXPECT_NE(at, std::string::npos) << pName;
    const size_t start = html.rfind("<table><tr>", at);
    // The 6 is the length of "&nbsp;", so the piece ends right before the name and still holds the
    // blank that closes the expected marker.
    return html.substr(start, at + 6 - start);
  };
  const std::string toggle = "<span onclick=\"toggleFolding(this)\">+</span>&nbsp;";
  // The root row: no branch, no marker; its children always shown.
  EXPECT_NE(row("root").find("<span></span>&nbsp;"), std::string::npos);
  EXPECT_EQ(row("root").find(toggle), std::string::npos);
  // a is not the last child; b is. Both have children and so a marker.
  EXPECT_NE(row("a").find("<span>&nbsp;\u251C</span>&nbsp;" + toggle), std::string::npos);
  EXPECT_NE(row("b").find("<span>&nbsp;\u2514</span>&nbsp;" + toggle), std::string::npos);
  // Under a (not last) the indent is a bar, under b two blanks; a1x one level deeper.
  EXPECT_NE(row("a1").find("<span>&nbsp;\u2502&nbsp;\u251C</span>&nbsp;" + toggle), std::string::npos);
  EXPECT_NE(row("a2").find("<span>&nbsp;\u2502&nbsp;\u2514</span>&nbsp;"), std::string::npos);
  EXPECT_NE(row("b1").find("<span>&nbsp;&nbsp;&nbsp;\u2514</span>"), std::string::npos);
  // Each ancestor below the root adds two places to the indent: a bar and a blank if it has later
  // siblings, otherwise two blanks. For a1x both a and a1 have later siblings, which gives two
  // bars before the corner; b1 below the last child b gets blanks instead.
  EXPECT_NE(row("a1x").find("<span>&nbsp;\u2502&nbsp;\u2502&nbsp;\u2514</span>"), std::string::npos);
  // The children of a, of a1 and of b are leaf blocks; the root's children are not.
  EXPECT_EQ(Count(html, "<div class=\"leaf\">"), 3u);
  const size_t leafOfA = html.find("<div class=\"leaf\">");
  // The first leaf block of the document must open between the row of a and the row of a1, so the
  // children follow their parent directly.
  EXPECT_LT(html.find("&nbsp;a</td>"), leafOfA);
  EXPECT_LT(leafOfA, html.find("&nbsp;a1</td>"));
  // One table per row; the first column 60 wider than configured, in the header as in the rows.
  EXPECT_EQ(Count(html, "<table><tr>"), 7u);
  // The Name column is set to 100, and 100 + 60 gives 160. The seven rows are root, a, a1, a1x,
  // a2, b and b1.
  EXPECT_EQ(Count(html, "class=\"first-col\" width=\"160\""), 7u);
  EXPECT_NE(html.find("<th class=\"first-col\"  width=\"160\" "), std::string::npos);
  // The document: doctype, no title without a root folder, style sheet and script, closing tags.
  EXPECT_EQ(html.rfind("<!DOCTYPE HTML><HTML><HEAD><meta", 0), 0u);
  EXPECT_EQ(html.find("<TITLE>"), std::string::npos);
  EXPECT_NE(html.find("<style>" + std::string(HTMLReportStyleSheet()) + "</style>" + std::string(HTMLFoldingScript())),
            std::string::npos);
  // "</BODY></HTML>" has 14 characters and must stand at the very end, without a line break after
  // it. The append test cuts off the same 14.
  EXPECT_EQ(html.substr(html.size() - 14), "</BODY></HTML>");
}

TEST(HTMLExport, CellsKeepShortValuesTogetherAndAlignOnlyRightColumns) {
  THTMLRun run;
  // The set of columns differs from the default of THTMLRun, so the specs, the options and the
  // presenter's columns are all replaced together.
  run.Specs = {{TViewType::vt_Name, 80}, {TViewType::vt_Cost, 40}, {TViewType::vt_Size, 40}};
  run.Options = HTMLOptions(run.Specs);
  run.Presenter->Columns = run.Options->Columns;
  auto list = Make<TFakeList>();
  auto shortRow = Make<TFakeRow>("s", 1), longRow = Make<TFakeRow>("l", 2);
  shortRow->Cost = "1 - 2";
  longRow->Cost = "a very long value - with blanks and more";
  list->Items = {Ref<IMetaDataFormatter>(shortRow.Get()), Ref<IMetaDataFormatter>(longRow.Get())};
  run.Presenter->Provider->Rows = Ref<IInterface>(list.Get());
  const std::string html = run.Run(Make<TStaticHTMLExport>(run.Out.Path + "c.html"), {Ref<IInterface>(run.Presenter.Get())});
  // In the short value the blanks become &nbsp; and the hyphen the non-breaking &#8209;, so a
  // browser cannot wrap it. The long value below stays as it is and may wrap.
  EXPECT_NE(html.find(">1&nbsp;&#8209;&nbsp;2</td>"), std::string::npos);
  EXPECT_NE(html.find(">a very long value - with blanks and more</td>"), std::string::npos);
  Ref<IColumn> size = run.Options->Columns->GetColumn(VT(TViewType::vt_Size));
  // The alignment comes from the column itself, so the attribute is expected just when the column
  // is right-aligned.
  if (size->GetAlignment() == TAlignment::taRightJustify) {
    EXPECT_NE(html.find("<td  align=\"right\""), std::string::npos);
  }
  // The static table shades every row the process-wide counter makes odd: one of two here.
  EXPECT_EQ(Count(html, "<tr><td   style=\"background-color: #f2f2f2\""), 1u);
  // Which of the two rows is shaded depends on rows written by earlier tests, but of two
  // consecutive numbers exactly one is odd. That row has three cells, hence 3 here and a single
  // first cell above.
  EXPECT_EQ(Count(html, "style=\"background-color: #f2f2f2\""), 3u);
}

TEST(HTMLExport, AppendingReplacesTheClosingTagsByARuleAndRefusesOtherFiles) {
  THTMLRun run;
  run.Media()->SetAppendtoFiles(true);
  auto list = Make<TFakeList>();
  list->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("first", 1).Get())};
  run.Presenter->Provider->Rows = Ref<IInterface>(list.Get());
  const std::string target = run.Out.Path + "a.html";
  const std::string once = run.Run(Make<TDynamicHTMLExport>(target), {Ref<IInterface>(run.Presenter.Get())});
  const std::string twice = run.Run(Make<TDynamicHTMLExport>(target), {Ref<IInterface>(run.Presenter.Get())});
  // Searching backwards from position 0 is a test for a prefix. The second file must begin with
  // the first one less its 14 closing characters, followed by the rule.
  EXPECT_EQ(twice.rfind(once.substr(0, once.size() - 14) + "<HR>", 0), 0u);
  EXPECT_EQ(Count(twice, "<!DOCTYPE HTML>"), 1u);
  EXPECT_EQ(Count(twice, "</BODY></HTML>"), 1u);
  // Each list's block carries the one id the style sheet styles, so two lists repeat it.
  EXPECT_EQ(ParseErrors(twice), std::vector<std::string>{"ID container already defined\n"});

  // A file that is no report of ours is left as it was.
  const std::string other = run.Out.Path + "notes.html";
  // This file has lower-case tags and a line break at its end, so it does not end in the closing
  // tags that appending replaces.
  WriteFile(other, "<html><body>my notes</body></html>\n");
  auto exporter = Make<TDynamicHTMLExport>(other);
  EXPECT_THROW(exporter->PerformExport(run.Settings({Ref<IInterface>(run.Presenter.Get())})), EInvalidOperation);
  exporter->Dispose();
  EXPECT_EQ(ReadFile(other), "<html><body>my notes</body></html>\n");
  // The listing also shows that the refused export left no temporary file behind.
  EXPECT_EQ(run.Out.Names(), (std::vector<std::string>{"a.html", "notes.html"}));
}

TEST(HTMLExport, UserStyleSheetIsLinkedOrCopiedInlineBeforeTheBuiltInRules) {
  THTMLRun run;
  auto list = Make<TFakeList>();
  run.Presenter->Provider->Rows = Ref<IInterface>(list.Get());
  const std::string sheet = run.Out.Path + "my style.css";
  // The sheet starts with a UTF-8 byte order mark. The expected text goes on with "td" right after
  // the style tag, so the mark must be dropped on copying.
  WriteFile(sheet, "\xEF\xBB\xBF" "td { color: red; }");
  struct TCase {
    std::string Option, Expected;
  };
  // The option takes three ways: a web address is linked and escaped for the attribute, an
  // existing file is copied inline, and a missing file is linked by a percent-encoded file URL.
  // The built-in rules follow, and in CSS the later rule wins at equal specificity.
  for (const TCase& c : std::vector<TCase>{
           {"https://example.org/a.css?x=1&y=\"2\"",
            "<link rel=\"stylesheet\" href=\"https://example.org/a.css?x=1&amp;y=&quot;2&quot;\" type=\"text/css\">"},
           {sheet, "<style>\ntd { color: red; }\n</style><style>* {"},
           {run.Out.Path + "missing \"x\".css", "<link rel=\"stylesheet\" href=\"file://" +
                                                    THTMLUtils::EncodeURLPath(run.Out.Path) +
                                                    "missing%20%22x%22.css\" type=\"text/css\"><style>* {"},
       }) {
    run.Options->SetHTMLStyleSheet(c.Option);
    const std::string html = run.Run(Make<TDynamicHTMLExport>(run.Out.Path + "s.html"), {Ref<IInterface>(run.Presenter.Get())});
    EXPECT_NE(html.find(c.Expected), std::string::npos) << html.substr(0, 300);
  }
}

TEST(HTMLExport, ChartPicturesAreEmbeddedInTheReportAndStayBesideTheStaticTable) {
  for (bool dynamic : {true, false}) {
    SCOPED_TRACE(dynamic);
    THTMLRun run;
    auto chart = Make<TFakePictureChart>();
    chart->Title = "Size \"Chart\" #1";
    Ref<THTMLExport> exporter = dynamic ? Ref<THTMLExport>(Make<TDynamicHTMLExport>(run.Out.Path + "My Report.html").Get())
                                        : Ref<THTMLExport>(Make<TStaticHTMLExport>(run.Out.Path + "My Report.html").Get());
    // The exporter is kept in a variable because its list of additional files is asked for after
    // the run.
    const std::string html = run.Run(exporter, {Ref<IInterface>(chart.Get())});
    EXPECT_EQ(ParseErrors(html), std::vector<std::string>{});
    EXPECT_NE(html.find("<h2>Size &quot;Chart&quot; #1</h2>"), std::string::npos);
    // An assertion that stops the test, as the first saved path is read below.
    ASSERT_EQ(chart->Saved.size(), 1u);
    if (dynamic) {
      // The picture is inside the document and its file is gone.
      EXPECT_NE(html.find("<img src=\"data:image/gif;base64,"), std::string::npos);
      EXPECT_NE(html.find("background: url(data:image/png;base64,"), std::string::npos);
      // The fake picture is just 29 bytes long, so its size of 2 x 3 has to be found in the start
      // of the file.
      EXPECT_NE(html.find("width: 2px;  height: 3px;"), std::string::npos);
      EXPECT_EQ(run.Out.Names(), std::vector<std::string>{"My Report.html"});
      EXPECT_TRUE(exporter->GetAdditionalFiles().empty());
    } else {
      // The name is the report's without its extension, an underscore and the title with its
      // blanks turned into underscores. The blank in "My Report" stays, as do the quotes and "#".
      EXPECT_EQ(chart->Saved[0], run.Out.Path + "My Report_Size_\"Chart\"_#1.png");
      // The link is relative, so report and picture can be moved together. Blank, quote and "#"
      // become %20, %22 and %23; a raw "#" would start a fragment and cut the file name.
      EXPECT_NE(html.find("<img src=\"My%20Report_Size_%22Chart%22_%231.png\">"), std::string::npos);
      EXPECT_EQ(exporter->GetAdditionalFiles(), chart->Saved);
      EXPECT_EQ(run.Out.Names().size(), 2u);
    }
  }
  // A view without a picture ends the export after its heading.
  THTMLRun run;
  auto chart = Make<TFakeChart>();
  auto exporter = Make<TDynamicHTMLExport>(run.Out.Path + "x.html");
  try {
    exporter->PerformExport(run.Settings({Ref<IInterface>(chart.Get())}));
    // Reached when nothing was thrown; without it such an export would pass unnoticed.
    ADD_FAILURE();
  } catch (const EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Pie Chart could not be exported to HTML as no compatible format was found.");
  }
  exporter->Dispose();
}

TEST(HTMLExport, ClipboardFormIsACompactTableWithTheClipboardHeader) {
  THTMLRun run;
  // Links are switched on so that the test can show two things: the clipboard form writes none,
  // and the setting has its old value again afterwards.
  run.Media()->SetUseHyperLinks(THyperLinkExportType::hetClickableAndColorized);
  auto list = Make<TFakeList>();
  list->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("r\u00e9sum\u00e9 & co", 1).Get())};
  run.Presenter->Provider->Rows = Ref<IInterface>(list.Get());
  run.Presenter->Provider->Title = "Files";
  const std::string text = TFileStreamExport::GetReportAsString(
      [](const std::string& p) { return Ref<TFileStreamExport>(Make<TClipboardHTMLExport>(p).Get()); },
      run.Settings({Ref<IInterface>(run.Presenter.Get())}));
  EXPECT_EQ(text.rfind("Version:1\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000081\r\nEndFragment:", 0), 0u);
  // The label has 12 characters and the number after it 6 digits, read as decimal despite leading
  // zeros. The offset counts bytes, and the "é" in the row's name takes two, so a count of
  // characters would come out too small.
  EXPECT_EQ(std::stoul(text.substr(text.find("EndFragment:") + 12, 6)), text.size());
  const std::string html = text.substr(text.find('<'));
  EXPECT_EQ(ParseErrors(html), std::vector<std::string>{});
  EXPECT_NE(html.find("<BODY >"), std::string::npos);
  EXPECT_NE(html.find("<b>Files</b><style>pre {"), std::string::npos);
  EXPECT_NE(html.find("<table style=\"white-space:nowrap;\" >"), std::string::npos);
  EXPECT_NE(html.find("<pre  align=\"left\">r\u00e9sum\u00e9 &amp; co</pre>"), std::string::npos);
  for (const char* absent : {"<script>", "<link", "<a ", "<img", "prominent-links", "&nbsp;\u2514"})
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  EXPECT_EQ(run.Media()->GetUseHyperLinks(), THyperLinkExportType::hetClickableAndColorized);
}

TEST(HTMLExport, RegisteredForHtmlAndHtm) {
  // The registry has to be filled before a key can be resolved.
  RegisterExportMasters();
  TTempFolder out;
  for (const char* key : {"html", "htm"}) {
    Ref<IExportMaster> master = ResolveExportMaster(key, out.Path + "r." + key);
    // The cast gives null for another exporter class as well as for a key without an exporter, so
    // one check covers both.
    EXPECT_TRUE(dynamic_cast<TDynamicHTMLExport*>(master.Get())) << key;
    master->Dispose();
  }
}

namespace {

class TStyledProvider : public TFakeProvider, public virtual ICellStyleProvider {
public:
  bool GetCellStyle(const Ref<IMetaDataFormatter>&, const TShellColumnId& pColumn, const Ref<IHierarchicalObject>&,
                    bool& pBold, int32_t& pColor) override {
    // Bold goes to the Size column alone while the colour goes to both columns, so the test can
    // tell the two styles apart.
    pBold = pColumn == VT(TViewType::vt_Size);
    // The low byte is red, so 0x0000FF has to come out as #FF0000 in the document, with the byte
    // order turned round.
    pColor = 0x0000FF; // red as 0x00BBGGRR
    return true;
  }
};

} // namespace

TEST(HTMLExport, BoldTextAndColoursJoinTheShadingInOneStyleAttribute) {
  THTMLRun run;
  auto provider = Make<TStyledProvider>();
  auto list = Make<TFakeList>();
  for (const char* name : {"one", "two"}) list->Items.push_back(Ref<IMetaDataFormatter>(Make<TFakeRow>(name, 1).Get()));
  provider->Rows = Ref<IInterface>(list.Get());
  run.Presenter->Provider = provider;
  TExportSettings settings = run.Settings({Ref<IInterface>(run.Presenter.Get())});
  // The flag belongs to the settings of one export, which Run builds itself, so this test performs
  // the export step by step.
  settings.UseBoldTextAndColors = true;
  auto exporter = Make<TStaticHTMLExport>(run.Out.Path + "b.html");
  exporter->PerformExport(settings);
  exporter->Dispose();
  const std::string html = ReadFile(run.Out.Path + "b.html");
  EXPECT_EQ(ParseErrors(html), std::vector<std::string>{});
  EXPECT_EQ(Count(html, "style=\"font-weight:bold;color:#FF0000;background-color: #f2f2f2\""), 1u);
  // The closing quote in the searched text keeps it from matching the shaded cell. Two rows of two
  // cells give one bold shaded, one bold plain and one coloured shaded cell; the fourth has the
  // colour alone.
  EXPECT_EQ(Count(html, "style=\"font-weight:bold;color:#FF0000\""), 1u);
  EXPECT_EQ(Count(html, "style=\"color:#FF0000;background-color: #f2f2f2\""), 1u);
}
