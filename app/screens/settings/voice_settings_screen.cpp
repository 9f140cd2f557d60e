/*
 * Builds the microphone choice page: a header, a spinner while devices load, then a scrolled list
 * with a heading, an error line and one radio button per entry. _load awaits the injected lister
 * once, keeps only audio inputs and reads the stored preferred device. _buildEntries then creates
 * the buttons. _redraw is the one place that sets texts, visibility, colours and check marks. It
 * runs after loading, on theme and locale changes, on show and on each selection. Choosing an
 * entry stores the preference or removes it.
 */
#include "screens/settings/voice_settings_screen.h"

#include "core/async.h"
#include "core/preferences.h"
#include "core/storage_keys.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "theme/theme_provider.h"
#include "voice/webrtc/media_engine.h"
#include "widgets/material_icon.h"
#include "widgets/page_header.h"
#include "widgets/page_wheel.h"
#include "widgets/progress_spinner.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This kind is used both for describing microphones and for the filter in _load, so devices
// described with any other kind never become entries.
const QString kAudioInput = QStringLiteral("audioinput");

QString failureText(const std::exception& e) {
    // An AppError gives its own message, and any other exception falls back to what().
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

// E.g. an id ending in .monitor is described as an audio output, so _load leaves it out of the
// microphone list.
MediaDeviceInfo VoiceSettingsScreen::describe(const QString& deviceId, const QString& label) {
    // The sound server offers the monitor of every output as a source too: what an output plays, not a microphone.
    const bool monitor = deviceId.endsWith(QStringLiteral(".monitor"));
    return {deviceId, label, monitor ? QStringLiteral("audiooutput") : kAudioInput};
}

// Adapts the shared media engine's inputs to MediaDeviceInfo through describe, keeping their
// order.
QCoro::Task<std::vector<MediaDeviceInfo>> VoiceSettingsScreen::engineDevices() {
    QCoro::Task<std::vector<webrtc::AudioInput>> listing = webrtc::MediaEngine::shared().enumerateAudioInputs();
    const std::vector<webrtc::AudioInput> inputs = co_await std::move(listing);
    std::vector<MediaDeviceInfo> out;
    out.reserve(inputs.size());
    for (const webrtc::AudioInput& input : inputs) out.push_back(describe(input.deviceId, input.label));
    co_return out;
}

VoiceSettingsScreen::VoiceSettingsScreen(AppContext& context, DeviceLister lister, QWidget* parent)
    : QWidget(parent), _context(context), _lister(std::move(lister)) {
    setObjectName(QStringLiteral("VoiceSettingsScreen"));
    setProperty("page", true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _header = new PageHeader(QString(), this);
    root->addWidget(_header);

    _loadingBox = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(_loadingBox);
    _spinner = new ProgressSpinner(_loadingBox);
    loadingLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    // The spinner box and the scroll area each take stretch 1, and _redraw shows exactly one of
    // them at a time.
    root->addWidget(_loadingBox, 1);

    auto* scroll = _scroll = new QScrollArea(this);
    page_wheel::scrollsPage(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list has no parent until setWidget hands it to the scroll area.
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("voiceSettingsList"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(16, 16, 16, 16);
    _listLayout->setSpacing(4);
    _heading = new QLabel(_list);
    _heading->setTextFormat(Qt::PlainText);
    _heading->setObjectName(QStringLiteral("voiceSettingsHeading"));
    _heading->setProperty("muted", true);
    QFont headingFont = _heading->font();
    headingFont.setPixelSize(12);
    headingFont.setBold(true);
    _heading->setFont(headingFont);
    _listLayout->addWidget(_heading);
    _errorLine = new QLabel(_list);
    _errorLine->setTextFormat(Qt::PlainText);
    _errorLine->setObjectName(QStringLiteral("voiceSettingsError"));
    _errorLine->setWordWrap(true);
    _listLayout->addWidget(_errorLine);
    // The stretch must stay last, because entries are inserted before it at count() − 1.
    _listLayout->addStretch(1);
    scroll->setWidget(_list);
    scroll->viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    root->addWidget(scroll, 1);
    scroll->setVisible(false);

    connect(&_context.theme, &ChangeNotifier::changed, this, &VoiceSettingsScreen::_redraw);
    connect(&_context.locale, &ChangeNotifier::changed, this, &VoiceSettingsScreen::_redraw);
    _redraw();
    // Loading starts at once and runs detached, so the page shows the spinner until _load
    // finishes.
    detach(_load());
}

const L& VoiceSettingsScreen::_texts() const {
    const L* l = L::of(this);
    // Falls back to the "en" texts when no L is found for this widget, as happens before it joins
    // a window.
    return l ? *l : lookupL(QStringLiteral("en"));
}

QCoro::Task<> VoiceSettingsScreen::_load() {
    // self guards each resumption, since the page may be destroyed while devices are listed.
    QPointer self(this);
    std::vector<MediaDeviceInfo> listed;
    std::optional<QString> stored;
    std::optional<QString> failure;
    try {
        // A missing lister is reported the same way as any listing failure.
        if (!_lister) throw AppError("no device list");
        QCoro::Task<std::vector<MediaDeviceInfo>> listing = _lister();
        listed = co_await std::move(listing);
        if (!self) co_return;
        // The preference is read only after a successful listing, so a failure leaves no stored
        // choice.
        stored = Preferences::getString(preference_keys::preferredMicDeviceId);
    } catch (const std::exception& e) {
        failure = failureText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Checked again because the catch paths skip the check inside the try.
    if (!self) co_return;
    if (failure) {
        _error = _texts().voiceSettingsLoadFailed(*failure);
    } else {
        for (MediaDeviceInfo& d : listed)
            if (d.kind == kAudioInput) _devices.push_back(std::move(d));
        // The stored id is kept even when no listed device has it, in which case no entry is
        // checked.
        _selectedDeviceId = stored;
    }
    // Entries are built on failure too: the list then holds only the system-default entry.
    _loading = false;
    _buildEntries();
    _redraw();
}

QString VoiceSettingsScreen::_titleOf(const MediaDeviceInfo& device) const {
    // A device without a label is titled from its id through the localized text.
    return device.label.isEmpty() ? _texts().voiceSettingsUnnamedDevice(device.deviceId) : device.label;
}

void VoiceSettingsScreen::_buildEntries() {
    // Entry 0 is the system default with no value, and entry i + 1 is device i. _redraw relies on
    // this order when it indexes _devices.
    auto add = [this](std::optional<QString> value) {
        auto* button = new QRadioButton(_list);
        // Marks follow `selectedDeviceId` alone, which may match no entry at all.
        button->setAutoExclusive(false);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QRadioButton::clicked, this, [this, value] { _select(value); });
        // Each button is inserted above the trailing stretch, so the buttons stay at the top in
        // order.
        _listLayout->insertWidget(_listLayout->count() - 1, button);
        _entries.push_back({std::move(value), button});
    };
    add(std::nullopt);
    for (const MediaDeviceInfo& d : _devices) add(d.deviceId);
}

// The default entry passes nullopt, which removes the stored preference instead of writing a
// value.
void VoiceSettingsScreen::_select(std::optional<QString> deviceId) {
    _selectedDeviceId = std::move(deviceId);
    _redraw();
    try {
        if (_selectedDeviceId)
            Preferences::setString(preference_keys::preferredMicDeviceId, *_selectedDeviceId);
        else
            Preferences::remove(preference_keys::preferredMicDeviceId);
    } catch (...) {
        // The page shows the new choice regardless; a failed write is not reported.
    }
}

// Every mark is recomputed from _selectedDeviceId, e.g. with nothing stored only entry 0, whose
// value is nullopt, is checked.
void VoiceSettingsScreen::_redraw() {
    const L& l = _texts();
    const ThemeTokens& t = _context.theme.tokens();
    _header->backButton()->setIcon(MaterialIcon::icon(icons::arrowBack, QColor::fromRgba(t.textPrimary)));
    _header->setTitle(l.voiceSettingsTitle());
    _loadingBox->setVisible(_loading);
    _scroll->setVisible(!_loading);
    _heading->setText(l.voiceSettingsMicrophone());
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    // The error colour is reapplied on each redraw, so it follows theme changes.
    _errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(_context.theme.colours().error)));
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        const Entry& e = _entries[i];
        e.button->setText(i == 0 ? l.voiceSettingsSystemDefault() : _titleOf(_devices[i - 1]));
        e.button->setChecked(e.value == _selectedDeviceId);
    }
}

void VoiceSettingsScreen::showEvent(QShowEvent* event) {
    // Built before it joined the window, the page drew its texts in no language of its own; the window's one is
    // known now, and need not differ from the one the page was built with (so no locale change would tell).
    _redraw();
    QWidget::showEvent(event);
}

void VoiceSettingsScreen::changeEvent(QEvent* event) {
    // A locale change delivered to the widget itself also redraws, in addition to the locale
    // provider's signal.
    if (event->type() == QEvent::LocaleChange) _redraw();
    QWidget::changeEvent(event);
}
