#include "client/capture/forms/save_dlg_editor.h"

#include <QAction>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QFontDatabase>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/capture/save_dlg_rules.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/intf_text.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/engine_profile.h"
#include "platform/browser/web_view.h"

namespace sorvane::capture::forms {

using client::IntfText;

namespace {

// A toolbar caption or hint: the string without "&" and "...".
QString Plain(int32_t id) {
  return IntfText(id).remove('&').remove(QStringLiteral("..."));
}

QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
         static_cast<TColor>(color.blue()) << 16;
}
QIcon Swatch(TColor color) {
  QPixmap swatch(16, 16);
  swatch.fill(ToQColor(color));
  return QIcon(swatch);
}

// Lays its items out left to right in rows as wide as it is.
class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(2, 1, 2, 1);
    setSpacing(1);
  }
  ~TFlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }

 private:
  // Places the items (when apply) and answers the height they take.
  int Arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x(), y = area.y(), line = 0;
    for (QLayoutItem* item : items_) {
      const QSize hint = item->sizeHint();
      if (x > area.x() && x + hint.width() > area.right() + 1) {
        x = area.x();
        y += line + spacing();
        line = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + spacing();
      line = std::max(line, hint.height());
    }
    return y + line - rect.y() + margins.bottom();
  }

  std::vector<QLayoutItem*> items_;
};

}  // namespace

// A row of the editor's tool buttons that wraps when the dialog is narrow,
// so that no command hides behind an overflow arrow.
class TToolRow : public QWidget {
 public:
  explicit TToolRow(QWidget* parent) : QWidget(parent), flow_(new TFlowLayout(this)) {}

  QAction* addAction(const QString& text) {
    auto* action = new QAction(text, this);
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    flow_->addWidget(button);
    return action;
  }
  void addSeparator() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedSize(6, 22);
    flow_->addWidget(line);
  }
  void addWidget(QWidget* widget) {
    widget->setParent(this);
    flow_->addWidget(widget);
  }
  // The button of an action with a menu opens the menu from its arrow.
  void ShowMenuArrow(QAction* action) {
    for (QToolButton* button : findChildren<QToolButton*>())
      if (button->defaultAction() == action) button->setPopupMode(QToolButton::MenuButtonPopup);
  }

 private:
  TFlowLayout* flow_;
};

TSaveEditor::TSaveEditor(TSaveDlgData& data, client::TSettings* sets)
    : data_(data),
      sets_(sets),
      ToolBarStandard(new TToolRow(this)),
      ToolBarFormatting(new TToolRow(this)) {
  setObjectName(QStringLiteral("pnlEditor"));
  ToolBarStandard->setObjectName(QStringLiteral("ToolBarStandard"));
  ToolBarFormatting->setObjectName(QStringLiteral("ToolBarFormatting"));
  BuildStandardBar();
  BuildFontBoxes();
  BuildFormattingBar();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBarStandard);
  layout->addWidget(ToolBarFormatting);
  layout->addStretch();
}

TSaveEditor::~TSaveEditor() {
  // The editor's page goes before its profile.
  EdObj.reset();
  delete wb.data();
}

template <typename Run>
QAction* TSaveEditor::AddCommand(TToolRow& bar, const char* name, int32_t text, Run run,
                                 bool checkable, bool keeps_pen) {
  QAction* action = bar.addAction(Plain(text));
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(Plain(text));
  action->setCheckable(checkable);
  action->setEnabled(false);
  connect(action, &QAction::triggered, this, [this, run, keeps_pen](bool checked) {
    if (!EdObj) return;
    if (!keeps_pen) LeaveHighlightPen();
    run(*EdObj, checked);
  });
  toolbar_actions_.push_back(action);
  return action;
}

void TSaveEditor::BuildStandardBar() {
  using E = THTMLEditor;
  TToolRow& bar = *ToolBarStandard;
  AddCommand(bar, "tbCut", 376, [](E& e, bool) { e.DoCut(); });
  AddCommand(bar, "tbCopy", 377, [](E& e, bool) { e.DoCopy(); });
  AddCommand(bar, "tbPaste", 378, [](E& e, bool) { e.DoPaste(); });
  bar.addSeparator();
  AddCommand(bar, "tbUndo", 374, [](E& e, bool) { e.DoUndo(); });
  AddCommand(bar, "tbRedo", 375, [](E& e, bool) { e.DoRedo(); });
  bar.addSeparator();
  AddCommand(bar, "tbHyperlink", 379, [this](E& e, bool) {
    std::u16string url;
    if (client::ShowEditStringDlg(window(), 0, Plain(ieHyperlink).toStdU16String(), url, u"URL:") &&
        !url.empty())
      e.DoHyperLink(WideToUtf8(url));
  });
  AddCommand(bar, "tbPicture", 380, [this](E& e, bool) {
    std::u16string url;
    if (client::ShowEditStringDlg(window(), 0, Plain(iePicture).toStdU16String(), url, u"URL:") &&
        !url.empty())
      e.DoInsertImage(WideToUtf8(url));
  });
  AddCommand(bar, "tbHLine", 381, [](E& e, bool) { e.DoInsertHR(); });
  AddCommand(bar, "tbDate", 407, [](E& e, bool) {
    e.InsertText(QLocale()
                     .toString(QDate::currentDate(), QLocale::ShortFormat)
                     .toHtmlEscaped()
                     .toStdString());
  });
  AddCommand(bar, "tbTime", 408, [](E& e, bool) {
    e.InsertText(QLocale()
                     .toString(QTime::currentTime(), QLocale::LongFormat)
                     .toHtmlEscaped()
                     .toStdString());
  });
  AddCommand(bar, "tbAddress", 440, [this](E& e, bool) {
    // Inserted as text: the address's own characters never become markup.
    if (data_.iDoc)
      e.InsertText(QString::fromStdString(data_.iDoc->url).toHtmlEscaped().toStdString());
  });
  bar.addSeparator();
  AddCommand(bar, "tbFind", 382, [this](E& e, bool) {
    std::u16string text;
    if (client::ShowEditStringDlg(window(), 0, Plain(ieFind).toStdU16String(), text, u"") &&
        !text.empty())
      e.DoFind(WideToUtf8(text));
  });
  tbShowMarks = AddCommand(
      bar, "tbShowMarks", 406,
      [this](E& e, bool) {
        e.DoShowAllTags();
        tbShowMarks->setChecked(e.ShowGlyphs);
      },
      true);
}

void TSaveEditor::BuildFontBoxes() {
  tbFontStyle = new QComboBox;
  tbFontStyle->setObjectName(QStringLiteral("tbFontStyle"));
  tbFontStyle->setFixedWidth(125);
  tbFontName = new QComboBox;
  tbFontName->setObjectName(QStringLiteral("tbFontName"));
  tbFontName->setFixedWidth(160);
  tbFontSize = new QComboBox;
  tbFontSize->setObjectName(QStringLiteral("tbFontSize"));
  tbFontSize->setFixedWidth(48);
  for (int size = 1; size <= 7; ++size) tbFontSize->addItem(QString::number(size));
  for (QComboBox* combo : {tbFontStyle, tbFontName, tbFontSize}) {
    combo->setEnabled(false);
    ToolBarFormatting->addWidget(combo);
  }
  connect(tbFontStyle, &QComboBox::textActivated, this, [this](const QString& text) {
    if (EdObj) EdObj->SetFontStyle(text.toStdString());
  });
  connect(tbFontName, &QComboBox::textActivated, this, [this](const QString& text) {
    if (EdObj) EdObj->SetFontName(text.toStdString());
  });
  connect(tbFontSize, &QComboBox::textActivated, this, [this](const QString& text) {
    if (EdObj) EdObj->SetFontSize(text.toInt());
  });
}

void TSaveEditor::BuildFormattingBar() {
  using E = THTMLEditor;
  TToolRow& bar = *ToolBarFormatting;
  bar.addSeparator();
  tbBold = AddCommand(
      bar, "tbBold", 384, [](E& e, bool on) { e.SetBold(on); }, true);
  tbItalic = AddCommand(
      bar, "tbItalic", 385, [](E& e, bool on) { e.SetItalic(on); }, true);
  tbUnderline = AddCommand(
      bar, "tbUnderline", 386, [](E& e, bool on) { e.SetUnderline(on); }, true);
  bar.addSeparator();
  AddCommand(bar, "tbAlignLeft", 387, [](E& e, bool) { e.SetTextAlignment(taLeftJustify); });
  AddCommand(bar, "tbCenter", 388, [](E& e, bool) { e.SetTextAlignment(taCenter); });
  AddCommand(bar, "tbAlignRight", 389, [](E& e, bool) { e.SetTextAlignment(taRightJustify); });
  AddCommand(bar, "tbJustify", 390, [](E& e, bool) { e.SetTextAlignment(taJustify); });
  bar.addSeparator();
  AddCommand(bar, "tbNumbering", 391, [](E& e, bool) { e.ToggleNumberedList(); });
  AddCommand(bar, "tbBullets", 392, [](E& e, bool) { e.ToggleBulletList(); });
  AddCommand(bar, "tbDecIndent", 393, [](E& e, bool) { e.DoDecreaseIndent(); });
  AddCommand(bar, "tbIncIndent", 394, [](E& e, bool) { e.DoIncreaseIndent(); });
  bar.addSeparator();
  // The highlight pen: a press turns it on and highlights the selection,
  // the next press turns it off.
  tbHighlight = AddCommand(
      bar, "tbHighlight", 409,
      [this](E& e, bool) {
        const bool on = !e.InBackColor;
        e.SetHighlightPen(on);
        tbHighlight->setChecked(on);
        if (on) e.BackColorIt();
      },
      true, true);
  QAction* font_color = AddCommand(bar, "tbFontColor", 410, [](E& e, bool) { e.ForeColorIt(); });
  AddColorMenu(*tbHighlight, true);
  AddColorMenu(*font_color, false);
  bar.addSeparator();
  AddCommand(bar, "tbSuperscript", 395, [](E& e, bool) { e.DoSuperScript(); });
  AddCommand(bar, "tbSubscript", 396, [](E& e, bool) { e.DoSubScript(); });
}

// The custom colour, the 16 standard colours, and any other colour from
// the colour dialog, which becomes the custom one.
void TSaveEditor::AddColorMenu(QAction& button, bool is_highlight) {
  auto* menu = new QMenu(this);
  const auto choose = [this, is_highlight](TColor color) {
    if (!EdObj) return;
    if (is_highlight) {
      EdObj->CurHL = color;
      EdObj->SetHighlightPen(true);
      tbHighlight->setChecked(true);
      EdObj->BackColorIt();
    } else {
      LeaveHighlightPen();
      EdObj->CurFC = color;
      EdObj->ForeColorIt();
    }
  };
  const auto custom_color = [this, is_highlight]() -> TColor& {
    return is_highlight ? EdObj->CustomHL : EdObj->CustomFC;
  };
  QAction* custom = menu->addAction(IntfText(iCustom));
  custom->setObjectName(is_highlight ? QStringLiteral("miCustomHL") : QStringLiteral("miCustomFC"));
  connect(custom, &QAction::triggered, this, [this, choose, custom_color] {
    if (EdObj) choose(custom_color());
  });
  menu->addSeparator();
  for (size_t i = 0; i < StandardColors().size(); ++i) {
    const TColor color = StandardColors()[i];
    QAction* item =
        menu->addAction(Swatch(color), IntfText(218 + static_cast<int32_t>(i)).remove('&'));
    connect(item, &QAction::triggered, this, [choose, color] { choose(color); });
  }
  menu->addSeparator();
  QString other_caption = IntfText(iOther);
  if (!other_caption.endsWith(QStringLiteral("..."))) other_caption += QStringLiteral("...");
  QAction* other = menu->addAction(other_caption);
  other->setObjectName(is_highlight ? QStringLiteral("miOtherHL") : QStringLiteral("miOtherFC"));
  connect(other, &QAction::triggered, this, [this, is_highlight, choose, custom_color, custom] {
    if (!EdObj) return;
    if (is_highlight) {
      EdObj->SetHighlightPen(true);
      tbHighlight->setChecked(true);
    }
    QColorDialog picker(ToQColor(custom_color()), window());
    picker.setObjectName(QStringLiteral("ColorDlg"));
    picker.setWindowTitle(IntfText(iOther).remove('&'));
    if (picker.exec() != QDialog::Accepted || !EdObj) return;
    custom_color() = FromQColor(picker.currentColor());
    custom->setIcon(Swatch(custom_color()));
    choose(custom_color());
    if (wb) wb->setFocus();
  });
  // The custom entry shows the editor's custom colour, known once the
  // editor is open.
  connect(menu, &QMenu::aboutToShow, this, [this, custom, custom_color] {
    if (EdObj) custom->setIcon(Swatch(custom_color()));
  });
  button.setMenu(menu);
  ToolBarFormatting->ShowMenuArrow(&button);
}

void TSaveEditor::Open(bool selection) {
  QStringList families = QFontDatabase::families();
  families.removeDuplicates();
  families.sort();
  tbFontName->addItems(families);
  profile_ = std::make_unique<platform::browser::TEngineProfile>();
  wb = new platform::browser::TWebView(*profile_, this);
  wb->setObjectName(QStringLiteral("wb"));
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->removeItem(layout->itemAt(layout->count() - 1));  // the stretch
  layout->addWidget(wb, 1);
  QPointer<platform::browser::TWebView> view = wb;
  EdObj = std::make_unique<THTMLEditor>(
      [view](const std::string& script, std::function<void(const std::string&)> done) {
        if (!view) return;
        view->runJavaScript(QString::fromStdString(script),
                            [done = std::move(done)](const QVariant& value) {
                              if (done) done(value.toString().toStdString());
                            });
      },
      sets_);
  connect(wb, &platform::browser::TWebView::loadFinished, this, &TSaveEditor::Loaded);
  const TDocument* document = data_.iDoc;
  const bool live = document != nullptr && document->url != "about:blank";
  std::string html;
  if (live) {
    html = document->html;
    if (selection && data_.page && data_.page->Snapshot())
      for (const TDocument& shown : data_.page->Snapshot()->documents)
        if (!shown.selection.html.empty()) {
          html = "<html><head><title>" +
                 QString::fromStdString(document->title).toHtmlEscaped().toStdString() +
                 "</title></head><body>" + shown.selection.html + "</body></html>";
          break;
        }
  }
  data_.EditorCaptured = live && !html.empty();
  if (data_.EditorCaptured) {
    const std::string base = document->base_url.empty() ? document->url : document->base_url;
    wb->setHtml(QString::fromStdString(html), QUrl(QString::fromStdString(base)));
  } else {
    wb->setUrl(QUrl(QStringLiteral("about:blank")));
  }
}

void TSaveEditor::Loaded(bool ok) {
  if (!ok || !EdObj || !wb || IsUIOn) return;
  wb->runJavaScript(QString::fromStdString(THTMLEditor::DesignModeScript()), {});
  IsUIOn = true;
  for (QAction* action : toolbar_actions_) action->setEnabled(true);
  for (QComboBox* combo : {tbFontStyle, tbFontName, tbFontSize}) combo->setEnabled(true);
  for (const std::string& style : EdObj->GetStyles())
    tbFontStyle->addItem(QString::fromStdString(style));
  EdObj->DirtyOff();
  // The engine tells no interface updates: the toolbar follows the
  // selection on a short timer.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &TSaveEditor::UpdateToolbar);
  timer->start(400);
}

void TSaveEditor::LeaveHighlightPen() {
  if (EdObj && EdObj->InBackColor) EdObj->SetHighlightPen(false);
  if (tbHighlight) tbHighlight->setChecked(false);
}

void TSaveEditor::UpdateToolbar() {
  if (!EdObj || !IsUIOn || !isVisible()) return;
  QPointer<TSaveEditor> self = this;
  EdObj->QueryState([self](const TEditorState& state) {
    if (!self) return;
    try {
      self->tbBold->setChecked(state.Bold);
      self->tbItalic->setChecked(state.Italic);
      self->tbUnderline->setChecked(state.Underline);
      const int font = self->tbFontName->findText(QString::fromStdString(state.FontName));
      if (font >= 0) self->tbFontName->setCurrentIndex(font);
      if (state.FontSize > 0) self->tbFontSize->setCurrentIndex(state.FontSize - 1);
      const int style = self->tbFontStyle->findText(QString::fromStdString(state.FontStyle));
      if (style >= 0) self->tbFontStyle->setCurrentIndex(style);
      // A key pressed in the page ended its pen.
      if (self->EdObj && self->EdObj->InBackColor && !state.HighlightPen) {
        self->EdObj->InBackColor = false;
        self->tbHighlight->setChecked(false);
      }
    } catch (...) {
      LogException("e041");
    }
  });
}

std::string TSaveEditor::EditedHTML() {
  if (!wb || !data_.EditorCaptured) return "";
  const std::optional<QVariant> html = wb->RunJavaScriptAndWait(
      QStringLiteral("document.documentElement.outerHTML"), std::chrono::seconds(10));
  if (!html) return "";
  return "<!DOCTYPE html>\n" + html->toString().toStdString();
}

}  // namespace sorvane::capture::forms
