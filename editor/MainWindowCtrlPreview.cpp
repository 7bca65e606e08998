// The preview's size: the splitter panes around it, the engine's resolution as a scale, the size
// remembered for a window that fills the screen, and the placement at start-up.

#include <algorithm>

#include <QHBoxLayout>
#include <QList>
#include <QScreen>
#include <QSplitter>
#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "foundation/HelperXML.h"

namespace KmrEditor {

namespace {

// Tried in this order when a window is maximised with no remembered size.
constexpr float kAutomaticScales[] = {1.5f, 1.0f, 0.75f, 0.5f};

const char* const kSizeXKey = "MaximisedPreviewSize.x";
const char* const kSizeYKey = "MaximisedPreviewSize.y";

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
    const CoreMath::Vector2<int> size = kmr::CoreHelper::CoreVars().viewportSize.get();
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
    if (newState != Qt::WindowMaximized) return;
    if (IsRemembered(_editorInfo.m_maximisedPreviewSize)) {
        SetPreviewSize(_editorInfo.m_maximisedPreviewSize);
        return;
    }
    // From full screen or any other state the layout Qt chose stays.
    if (oldState != Qt::WindowNoState) return;
    const Ui_MainWindow& form = *_ui();
    const float totalWidth = static_cast<float>(Total(form.splitter_preview_width->sizes()));
    const float totalHeight = static_cast<float>(Total(form.splitter_preview_height->sizes()));
    const CoreMath::Vector2<float> backBuffer = BackBufferSize();
    for (const float scale : kAutomaticScales) {
        if (totalWidth > backBuffer.x() * scale && totalHeight > backBuffer.y() * scale) {
            SetPreviewScale({scale, scale});
            return;
        }
    }
}

void MainWindowCtrl::TrackPreviewSize() {
    if (!_mainWindow) return;
    QScreen* screen = _mainWindow->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize size = _mainWindow->size();
    if (size.width() == available.width() || size.height() == available.height()) {
        if (_maximisedSizeLoaded) {
            _editorInfo.m_maximisedPreviewSize = GetPreviewSize();
        } else {
            NHelperXML::UpdateConfigDevFile([this](pugi::xml_document& doc, bool) {
                _editorInfo.m_maximisedPreviewSize = StoredSize(EditorSettingsOf(doc));
                return false;
            });
            _maximisedSizeLoaded = true;
        }
    }
    if (!_startPlacementDone) {
        PlaceWindowAtStart();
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
    if (!IsRemembered(size)) return;
    NHelperXML::UpdateConfigDevFile([size](pugi::xml_document& doc, bool) {
        pugi::xml_node settings = EditorSettingsOf(doc);
        if (!settings) return false;
        NHelperXML::getOrAddAttribute(settings, L"MaximisedPreviewSize.x").first.set_value(size.x());
        NHelperXML::getOrAddAttribute(settings, L"MaximisedPreviewSize.y").first.set_value(size.y());
        return true;
    });
}

} // namespace KmrEditor
