// The preview's size: the splitter panes around it, the engine's resolution as a scale, the size
// remembered for a window that fills the screen, and the placement at start-up.

#include <algorithm>
#include <string>

#include <QHBoxLayout>
#include <QList>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <pugixml.hpp>

#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editorlink/EditorLink.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"

namespace KmrEditor {

namespace {

// Tried in this order when a window is maximised with no remembered size.
constexpr float kAutomaticScales[] = {1.5f, 1.0f, 0.75f, 0.5f};

const char* const kSizeXKey = "MaximisedPreviewSize.x";
const char* const kSizeYKey = "MaximisedPreviewSize.y";
// The panes of the two splitters as the last close left them, in pixels ("210,960,700").
const char* const kSplitterWidthsKey = "PreviewSplitterWidths";
const char* const kSplitterHeightsKey = "PreviewSplitterHeights";

// An automatic preview size leaves the script column at least this share of the panes' width:
// the author writes there.
constexpr float kMinScriptShare = 1.0f / 3.0f;

std::string JoinSizes(const QList<int>& sizes) {
    std::string text;
    for (int size : sizes) text += (text.empty() ? "" : ",") + std::to_string(size);
    return text;
}

// `count` sizes, none negative and not all 0; empty otherwise.
QList<int> ParseSizes(const QString& text, int count) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count) return {};
    QList<int> sizes;
    int total = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const int size = part.trimmed().toInt(&ok);
        if (!ok || size < 0) return {};
        sizes.push_back(size);
        total += size;
    }
    return total > 0 ? sizes : QList<int>{};
}

// The row of buttons above the engine's canvas.
int HeaderRowHeight(const Ui_MainWindow& form) {
    return form.preview_header->maximumSize().height() + form.preview_header->spacing();
}

int Total(const QList<int>& sizes) {
    int total = 0;
    for (int size : sizes) total += size;
    return total;
}

// The engine's back buffer, as the engine thread last stored it.
CoreMath::Vector2<float> BackBufferSize() {
    const CoreMath::Vector2<int> size = KmrCoreConnector::ViewportSize();
    return {static_cast<float>(size.x()), static_cast<float>(size.y())};
}

pugi::xml_node EditorSettingsOf(pugi::xml_document& doc) { return doc.child("Quintaro").child("EditorSettings"); }

CoreMath::Vector2<float> StoredSize(const pugi::xml_node& settings) {
    return {settings.attribute(kSizeXKey).as_float(0.0f), settings.attribute(kSizeYKey).as_float(0.0f)};
}

bool IsRemembered(const CoreMath::Vector2<float>& size) { return size.x() != 0.0f && size.y() != 0.0f; }

} // namespace

CoreMath::Vector2<float> MainWindowCtrl::GetPreviewSize() const {
    const Ui_MainWindow& form = *_ui();
    const QList<int> widths = form.splitter_preview_width->sizes();
    const QList<int> heights = form.splitter_preview_height->sizes();
    const float width = widths.size() > 1 ? static_cast<float>(widths[1]) : 0.0f;
    const float height = heights.isEmpty() ? 0.0f : static_cast<float>(heights[0] - HeaderRowHeight(form));
    return {width, height};
}

void MainWindowCtrl::SetPreviewSize(CoreMath::Vector2<float> size) {
    Ui_MainWindow& form = *_ui();
    QList<int> widths = form.splitter_preview_width->sizes();
    if (widths.size() >= 3) {
        const int total = Total(widths);
        widths[1] = static_cast<int>(size.x());
        widths[2] = std::max(total - widths[0] - widths[1], 0);
        form.splitter_preview_width->setSizes(widths);
    }
    QList<int> heights = form.splitter_preview_height->sizes();
    if (heights.size() >= 2) {
        const int total = Total(heights);
        heights[0] = static_cast<int>(static_cast<float>(HeaderRowHeight(form)) + size.y());
        heights[1] = std::max(total - heights[0], 0);
        form.splitter_preview_height->setSizes(heights);
    }
}

void MainWindowCtrl::SetPreviewScale(CoreMath::Vector2<float> scale) {
    const CoreMath::Vector2<float> backBuffer = BackBufferSize();
    SetPreviewSize({backBuffer.x() * scale.x(), backBuffer.y() * scale.y()});
}

void MainWindowCtrl::ApplyMaximisedPreviewSize(int oldState, int newState) {
    _maximiseFrom.reset();
    if (newState != Qt::WindowMaximized) return;
    // Asked here, not first at the next repaint: the size remembered at the last close is the
    // one this maximise should bring back.
    LoadMaximisedPreviewSize();
    SizeMaximisedPreview(oldState);
    if (!WindowFillsScreen()) _maximiseFrom = oldState;
}

void MainWindowCtrl::OnWindowResized() {
    if (!_maximiseFrom || !WindowFillsScreen()) return;
    const int from = *_maximiseFrom;
    _maximiseFrom.reset();
    SizeMaximisedPreview(from);
}

void MainWindowCtrl::SizeMaximisedPreview(int oldState) {
    if (IsRemembered(_editorInfo.m_maximisedPreviewSize)) {
        SetPreviewSize(_editorInfo.m_maximisedPreviewSize);
        return;
    }
    // From full screen or any other state the layout Qt chose stays.
    if (oldState != Qt::WindowNoState) return;
    const Ui_MainWindow& form = *_ui();
    const QList<int> widths = form.splitter_preview_width->sizes();
    const float totalWidth = static_cast<float>(Total(widths));
    const float totalHeight = static_cast<float>(Total(form.splitter_preview_height->sizes()));
    // The insert-command column keeps its width; the script column keeps its share.
    const float insertColumn = widths.isEmpty() ? 0.0f : static_cast<float>(widths[0]);
    const float roomAcross = totalWidth - insertColumn - totalWidth * kMinScriptShare;
    const CoreMath::Vector2<float> backBuffer = BackBufferSize();
    for (const float scale : kAutomaticScales) {
        if (roomAcross >= backBuffer.x() * scale && totalHeight > backBuffer.y() * scale) {
            SetPreviewScale({scale, scale});
            return;
        }
    }
    KeepScriptColumnShare();
}

void MainWindowCtrl::KeepScriptColumnShare() {
    Ui_MainWindow& form = *_ui();
    QList<int> widths = form.splitter_preview_width->sizes();
    if (widths.size() < 3) return;
    const int wanted = static_cast<int>(static_cast<float>(Total(widths)) * kMinScriptShare);
    const int missing = std::min(wanted - widths[2], widths[1]);
    if (missing <= 0) return;
    // Taken from the preview, which shows the whole picture at any size.
    widths[1] -= missing;
    widths[2] += missing;
    form.splitter_preview_width->setSizes(widths);
}

bool MainWindowCtrl::WindowFillsScreen() const {
    if (!_mainWindow || !_mainWindow->screen()) return false;
    const QRect available = _mainWindow->screen()->availableGeometry();
    const QSize size = _mainWindow->size();
    return size.width() == available.width() || size.height() == available.height();
}

bool MainWindowCtrl::WindowIsMaximised() const {
    if (!_mainWindow) return false;
    if (_mainWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return true;
    // Filled by hand, as a start maximised places it.
    if (!_mainWindow->screen()) return false;
    const QRect available = _mainWindow->screen()->availableGeometry();
    const QRect frame = _mainWindow->frameGeometry();
    return frame.width() >= available.width() && frame.height() >= available.height();
}

void MainWindowCtrl::LoadMaximisedPreviewSize() {
    if (_maximisedSizeLoaded) return;
    // A size this session already chose (the start-up placement's) stays.
    if (!IsRemembered(_editorInfo.m_maximisedPreviewSize)) {
        NHelperXML::UpdateConfigDevFile([this](pugi::xml_document& doc, bool) {
            _editorInfo.m_maximisedPreviewSize = StoredSize(EditorSettingsOf(doc));
            return false;
        });
    }
    _maximisedSizeLoaded = true;
}

void MainWindowCtrl::TrackPreviewSize() {
    if (!_mainWindow) return;
    if (!_mainWindow->screen()) return;
    // A maximise whose size has not come yet: the panes do not show the author's choice.
    if (_maximiseFrom) {
        OnWindowResized();
    } else if (WindowFillsScreen()) {
        if (_maximisedSizeLoaded) {
            _editorInfo.m_maximisedPreviewSize = GetPreviewSize();
        } else {
            LoadMaximisedPreviewSize();
        }
    }
    if (!_startPlacementDone) {
        PlaceWindowAtStart();
        // With nothing kept from an earlier close, the script column starts with room to write.
        if (!_splittersRestored && !IsRemembered(_editorInfo.m_maximisedPreviewSize)) KeepScriptColumnShare();
        _startPlacementDone = true;
    }
}

void MainWindowCtrl::PlaceWindowAtStart() {
    bool startMaximised = false;
    CoreMath::Vector2<float> stored{0.0f, 0.0f};
    NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool) {
        pugi::xml_node settings = EditorSettingsOf(doc);
        if (!settings) return false;
        // Appended empty, so that the file shows the author the switch.
        const auto [attribute, added] = NHelperXML::getOrAddAttribute(settings, L"StartMaximised");
        startMaximised = attribute.as_bool(false);
        stored = StoredSize(settings);
        return added;
    });
    if (!startMaximised) return;
    // Filled by hand rather than maximised, so the frame stays inside the available area.
    const QRect available = _mainWindow->screen()->availableGeometry();
    const int frameExtra = _mainWindow->frameGeometry().height() - _mainWindow->geometry().height();
    const int height = available.height() - frameExtra;
    _mainWindow->resize(available.width(), height);
    _mainWindow->move(available.topLeft());
    if (IsRemembered(stored) && stored.x() <= static_cast<float>(available.width()) &&
        stored.y() <= static_cast<float>(height)) {
        _editorInfo.m_maximisedPreviewSize = stored;
        SetPreviewSize(stored);
    }
}

void MainWindowCtrl::StoreMaximisedPreviewSize() {
    const CoreMath::Vector2<float> size = _editorInfo.m_maximisedPreviewSize;
    const Ui_MainWindow& form = *_ui();
    const std::string widths = JoinSizes(form.splitter_preview_width->sizes());
    const std::string heights = JoinSizes(form.splitter_preview_height->sizes());
    NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool) {
        pugi::xml_node settings = EditorSettingsOf(doc);
        if (!settings) return false;
        if (IsRemembered(size)) {
            NHelperXML::getOrAddAttribute(settings, L"MaximisedPreviewSize.x").first.set_value(size.x());
            NHelperXML::getOrAddAttribute(settings, L"MaximisedPreviewSize.y").first.set_value(size.y());
        }
        // Only a window that was laid out has panes worth keeping, and a state to start in.
        if (_mainWindow && _mainWindow->isVisible()) {
            NHelperXML::getOrAddAttribute(settings, L"StartMaximised").first.set_value(WindowIsMaximised());
            NHelperXML::getOrAddAttribute(settings, NHelper::Utf8ToWString(kSplitterWidthsKey)).first.set_value(widths.c_str());
            NHelperXML::getOrAddAttribute(settings, NHelper::Utf8ToWString(kSplitterHeightsKey))
                .first.set_value(heights.c_str());
        }
        return true;
    });
}

void MainWindowCtrl::RestoreSplitters(const pugi::xml_node& settings) {
    Ui_MainWindow& form = *_ui();
    // setSizes shares the splitter's own size out in these proportions, whatever size it has now
    // or gets when the window is shown.
    const QList<int> widths = ParseSizes(QString::fromUtf8(settings.attribute(kSplitterWidthsKey).as_string()),
                                         form.splitter_preview_width->count());
    if (!widths.isEmpty()) {
        form.splitter_preview_width->setSizes(widths);
        _splittersRestored = true;
    }
    const QList<int> heights = ParseSizes(QString::fromUtf8(settings.attribute(kSplitterHeightsKey).as_string()),
                                          form.splitter_preview_height->count());
    if (!heights.isEmpty()) form.splitter_preview_height->setSizes(heights);
}

} // namespace KmrEditor
