#include "TForm.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "Codec.h"
#include "Guard.h"
#include "TButton.h"
#include "TListBox.h"
#include "TOpenDialog.h"
#include "TStatusBar.h"
#include "X11Window.h"
#include "errors.h"
#include "layout.h"
#include "split.h"

namespace reader::platform {
namespace {

std::string ToAnsi(const DefinitionText& text) { return codec::FromUtf8(text.utf8); }

// The built-in lines of a list: a UTF-8 resource, one line per text line.
std::vector<std::string> ResourceLines(std::string_view resource) {
  QFile file(QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size())));
  if (!file.open(QIODevice::ReadOnly)) {
    throw EFOpenError("Cannot open resource \"" + std::string(resource) + "\"");
  }
  const QByteArray text = file.readAll();
  // The same line rule as for files read by the user.
  const LineStore split =
      SplitLines(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(split.Count()));
  for (std::int32_t i = 0; i < split.Count(); ++i) lines.push_back(codec::FromUtf8(split.Line(i)));
  return lines;
}

QPalette::ColorRole RoleOf(TColor color) {
  switch (color) {
    case TColor::clWindow:
      return QPalette::Base;
    case TColor::clWindowText:
      return QPalette::Text;
    case TColor::clBtnText:
      return QPalette::ButtonText;
    case TColor::clBtnFace:
      break;
  }
  return QPalette::Window;
}

}  // namespace

std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  // The path's bytes as the URL carries them: a name that is not UTF-8 stays
  // as it is on the disk.
  const QUrl& url = urls.front();
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty() || path.contains('\0')) return std::nullopt;
  return path.toStdString();
}

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  hide();
}

TForm::~TForm() = default;

QObject* TForm::FindComponent(std::string_view name) const {
  for (const auto& [component_name, component] : components_) {
    if (component_name == name) return component;
  }
  return nullptr;
}

TOpenDialog* TForm::FindOpenDialog(std::string_view name) const {
  for (const auto& [dialog_name, dialog] : open_dialogs_) {
    if (dialog_name == name) return dialog;
  }
  return nullptr;
}

void TForm::LoadDefinition(const FormDefinition& definition, const HandlerByName& handlers) {
  // Every text of the window goes through the code page conversion.
  codec::CheckAvailable();
  if (definition.PixelsPerInch <= 0) throw Exception("Invalid property value: PixelsPerInch");
  if (definition.TextHeight <= 0) throw Exception("Invalid property value: TextHeight");
  ApplyFrame(definition);
  ApplyLook(definition);
  for (const ControlDefinition& control : definition.Controls) CreateControl(control, handlers);
  FitLayout(definition);

  // The state the window first shows in; start-up may still ask for another.
  switch (definition.WindowState) {
    case TWindowState::wsNormal:
      break;
    case TWindowState::wsMaximized:
      setWindowState(Qt::WindowMaximized);
      break;
    case TWindowState::wsMinimized:
      setWindowState(Qt::WindowMinimized);
      break;
  }
}

void TForm::ApplyFrame(const FormDefinition& definition) {
  setObjectName(
      QString::fromUtf8(definition.Name.data(), static_cast<qsizetype>(definition.Name.size())));
  caption_ = ToAnsi(definition.Caption);
  setWindowTitle(codec::ToUnicode(caption_));

  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (definition.BorderIcons & biSystemMenu) flags |= Qt::WindowSystemMenuHint;
  if (definition.BorderIcons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
  if (definition.BorderIcons & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
  fixed_frame_ = definition.BorderStyle == TBorderStyle::bsSingle ||
                 definition.BorderStyle == TBorderStyle::bsDialog;
}

void TForm::ApplyLook(const FormDefinition& definition) {
  // The window's colour, and the font's colour for the text of the window and
  // of its list.
  QPalette colors = palette();
  colors.setColor(QPalette::Window, palette().color(RoleOf(definition.Color)));
  const QColor text = palette().color(RoleOf(definition.Font.Color));
  colors.setColor(QPalette::WindowText, text);
  colors.setColor(QPalette::Text, text);
  setPalette(colors);
  setAutoFillBackground(true);

  // The window font; its height is a character height in pixels at the
  // design density.
  QFont font(QString::fromUtf8(definition.Font.Name.data(),
                               static_cast<qsizetype>(definition.Font.Name.size())));
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : definition.PixelsPerInch;
  font.setPixelSize(std::max(
      1, std::abs(ScaleFontHeight(definition.Font.Height, dpi, definition.PixelsPerInch))));
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
}

void TForm::CreateControl(const ControlDefinition& control, const HandlerByName& handlers) {
  QObject* created = nullptr;
  const QString name =
      QString::fromUtf8(control.Name.data(), static_cast<qsizetype>(control.Name.size()));
  switch (control.Kind) {
    case ControlKind::kListBox: {
      auto* list = new TListBox(this);
      list->setObjectName(name);
      list->SetAutoComplete(control.AutoComplete);
      if (!control.ItemsResource.empty())
        list->Items().ReplaceAll(ResourceLines(control.ItemsResource));
      created = list;
      break;
    }
    case ControlKind::kButton: {
      auto* button = new TButton(this);
      button->setObjectName(name);
      button->SetCaption(ToAnsi(control.Caption));
      button->SetDefaultButton(control.Default);
      button->SetCancelButton(control.Cancel);
      if (!control.OnClick.empty()) {
        Handler handler = handlers(control.OnClick);
        if (!handler) throw Exception("Invalid property value: " + std::string(control.OnClick));
        button->SetOnClick(std::move(handler));
      }
      created = button;
      break;
    }
    case ControlKind::kStatusBar: {
      auto* status = new TStatusBar(this);
      status->setObjectName(name);
      // A grip would only say the frame can be dragged to another size.
      status->SetSizeGrip(control.SizeGrip && !fixed_frame_);
      created = status;
      break;
    }
    case ControlKind::kOpenDialog: {
      auto* dialog = new TOpenDialog(this);
      dialog->SetOptions(control.Options);
      dialog->SetMonitorWindow(this);
      open_dialogs_.emplace_back(std::string(control.Name), dialog);
      return;
    }
  }
  components_.emplace_back(std::string(control.Name), created);
}

void TForm::FitLayout(const FormDefinition& definition) {
  text_height_ = QFontMetrics(font()).height();
  const int design = definition.TextHeight;
  client_size_ = {ScaleSize(definition.ClientWidth, text_height_, design),
                  ScaleSize(definition.ClientHeight, text_height_, design)};
  placed_.clear();
  std::vector<std::pair<int, QWidget*>> tab_stops;
  for (const ControlDefinition& control : definition.Controls) {
    auto* widget = qobject_cast<QWidget*>(FindComponent(control.Name));
    if (widget == nullptr) continue;
    const bool along_bottom = control.Align == TAlign::alBottom;
    LayoutRect rect{control.Left, control.Top, control.Width, control.Height};
    // A bottom-aligned control keeps its height and runs along the bottom edge.
    if (!along_bottom) rect = ScaleRect(rect, text_height_, design);
    if (auto* list = qobject_cast<TListBox*>(widget)) {
      // The row height scales with the layout.
      list->SetItemHeight(
          control.ItemHeight > 0 ? ScaleSize(control.ItemHeight, text_height_, design) : 0);
      if (control.IntegralHeight) rect.height = list->IntegralHeight(rect.height);
    }
    placed_.push_back({widget, QRect(rect.left, rect.top, rect.width, rect.height), along_bottom});
    if (control.TabOrder >= 0)
      tab_stops.emplace_back(control.TabOrder, widget);
    else
      widget->setFocusPolicy(Qt::NoFocus);
  }
  std::stable_sort(tab_stops.begin(), tab_stops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  tab_order_.clear();
  for (const auto& [order, widget] : tab_stops) tab_order_.push_back(widget);
  for (std::size_t i = 1; i < tab_order_.size(); ++i) setTabOrder(tab_order_[i - 1], tab_order_[i]);

  // The stored place is the outer top-left corner; the frame comes from the
  // window manager, the client size is fixed.
  switch (definition.Position) {
    case TPosition::poDesigned:
      move(definition.Left, definition.Top);
      designed_place_ = true;
      break;
    case TPosition::poDefault:
      break;  // never moved: the window manager places the window
    case TPosition::poScreenCenter: {
      const QRect area = screen()->availableGeometry();
      move(area.left() + (area.width() - client_size_.width()) / 2,
           area.top() + (area.height() - client_size_.height()) / 2);
      break;
    }
  }
  FixSize(fixed_frame_);
  resize(client_size_);
  LayOut();
}

void TForm::FixSize(bool fixed) {
  if (fixed) {
    setMinimumSize(client_size_);
    setMaximumSize(client_size_);
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::LayOut() {
  for (const Placed& placed : placed_) {
    if (placed.along_bottom) {
      placed.widget->setGeometry(0, height() - placed.rect.height(), width(), placed.rect.height());
    } else {
      placed.widget->setGeometry(placed.rect);
    }
  }
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && fixed_frame_) {
    // The frame cannot be dragged to another size, but the window can be
    // maximized; restoring brings back the designed client size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
      FixSize(false);
    } else if (!(windowState() & Qt::WindowMinimized)) {
      FixSize(true);
      resize(client_size_);
    }
  }
}

QPoint TForm::OnScreen(const QRect& frame, const QRect& area) {
  const auto axis = [](int start, int length, int area_start, int area_length) {
    const int over = start + length - (area_start + area_length);
    if (over > 0) start -= over;
    return std::max(start, area_start);
  };
  return {axis(frame.left(), frame.width(), area.left(), area.width()),
          axis(frame.top(), frame.height(), area.top(), area.height())};
}

bool TForm::KeepOnScreen() {
  // A maximized or minimized window is placed by its state; its normal place
  // is looked at once it is shown normal.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    return false;
  }
  const QScreen* shown_on = screen();
  if (shown_on == nullptr) return false;
  QRect frame = frameGeometry();
  // Scaled, the frame's device pixels may be half a pixel more than its
  // pixels here: it is taken a pixel larger, so that it surely fits.
  if (devicePixelRatioF() > 1.0) frame.adjust(0, 0, 1, 1);
  const QPoint place = OnScreen(frame, shown_on->availableGeometry());
  if (place != frame.topLeft()) move(place);
  return true;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  // Once the window manager has framed and mapped the window, its real frame
  // decides whether it fits.
  if (event->type() == QEvent::Expose && !framed_once_ && watched == windowHandle() &&
      windowHandle()->isExposed()) {
    Guarded([&] { framed_once_ = KeepOnScreen(); });
  }
  return QWidget::eventFilter(watched, event);
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::Show && designed_place_ && !shown_once_) {
    // The designed place holds unless the window would run off the screen
    // there (a small screen, or a large scale factor).
    shown_once_ = true;
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
    KeepOnScreen();
  }
  if (event->type() == QEvent::WindowActivate && !activated_once_) {
    // The first activation gives the focus to the first control in tab order
    // that takes it; later activations return it to the control that last
    // held it (Qt keeps that).
    activated_once_ = true;
    for (QWidget* widget : tab_order_) {
      if (widget->isEnabled() && widget->isVisible() && widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocus(Qt::ActiveWindowFocusReason);
        break;
      }
    }
  }
  return QWidget::event(event);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // A key the focused control passed on: Enter clicks the default button,
  // Escape the cancel button.
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const auto held =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if ((enter || key == Qt::Key_Escape) && held == 0) {
    for (TButton* button : findChildren<TButton*>()) {
      const bool meant = enter ? button->DefaultButton() : button->CancelButton();
      if (meant && button->isEnabled() && button->isVisible()) {
        event->accept();
        button->click();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void TForm::SetOnFileDrop(std::function<void(const std::string& path)> on_drop) {
  on_drop_ = std::move(on_drop);
  setAcceptDrops(static_cast<bool>(on_drop_));
}

void TForm::SetIconName(const QString& name) {
  setWindowIconText(name);
  SetX11IconName(this, name);
}

// A drag is taken only when it carries one local file; otherwise it is
// refused, and the cursor shows that nothing can be dropped here. Entering
// the window and moving over it are answered alike (an enter event is a move
// event too).
void TForm::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TForm::dragMoveEvent(QDragMoveEvent* event) {
  if (on_drop_ && DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm::dropEvent(QDropEvent* event) {
  std::optional<std::string> path = on_drop_ ? DroppedFile(event->mimeData()) : std::nullopt;
  if (!path) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Read from the loop, after the drop is finished with the source: an error
  // box must not hold the drag open.
  QTimer::singleShot(0, this, [this, file = std::move(*path)] {
    if (on_drop_) Guarded([&] { on_drop_(file); });
  });
}

void TForm::closeEvent(QCloseEvent* event) {
  // The window is not hidden by a close; it stays until the program ends.
  event->ignore();
  if (on_close_) Guarded([&] { on_close_(); });
}

}  // namespace reader::platform
