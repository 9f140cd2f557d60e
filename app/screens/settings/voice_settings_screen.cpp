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

const QString kAudioInput = QStringLiteral("audioinput");

QString failureText(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

MediaDeviceInfo VoiceSettingsScreen::describe(const QString& deviceId, const QString& label) {
    // The sound server offers the monitor of every output as a source too: what an output plays, not a microphone.
    const bool monitor = deviceId.endsWith(QStringLiteral(".monitor"));
    return {deviceId, label, monitor ? QStringLiteral("audiooutput") : kAudioInput};
}

QCoro::Task<std::vector<MediaDeviceInfo>> VoiceSettingsScreen::engineDevices() {
    QCoro::Task<std::vector<webrtc::AudioInput>> listing = webrtc::MediaEngine::shared().enumerateAudioInputs();
    const std::vector<webrtc::AudioInput> inputs = co_await std::move(listing);
    std::vector<MediaDeviceInfo> out;
    out.reserve(inputs.size());
    for (const webrtc::AudioInput& input : inputs) out.push_back(describe(input.deviceId, input.label));
    co_return out;
}

VoiceSettingsScreen::VoiceSettingsScreen(AppContext& context, DeviceLister lister, QWidget* parent)
    : QWidget(parent), context_(context), lister_(std::move(lister)) {
    setObjectName(QStringLiteral("VoiceSettingsScreen"));
    setProperty("page", true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    header_ = new PageHeader(QString(), this);
    root->addWidget(header_);

    loadingBox_ = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loadingBox_);
    spinner_ = new ProgressSpinner(loadingBox_);
    loadingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    root->addWidget(loadingBox_, 1);

    auto* scroll = scroll_ = new QScrollArea(this);
    page_wheel::scrollsPage(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("voiceSettingsList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(16, 16, 16, 16);
    listLayout_->setSpacing(4);
    heading_ = new QLabel(list_);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setObjectName(QStringLiteral("voiceSettingsHeading"));
    heading_->setProperty("muted", true);
    QFont headingFont = heading_->font();
    headingFont.setPixelSize(12);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    listLayout_->addWidget(heading_);
    errorLine_ = new QLabel(list_);
    errorLine_->setTextFormat(Qt::PlainText);
    errorLine_->setObjectName(QStringLiteral("voiceSettingsError"));
    errorLine_->setWordWrap(true);
    listLayout_->addWidget(errorLine_);
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    scroll->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    root->addWidget(scroll, 1);
    scroll->setVisible(false);

    connect(&context_.theme, &ChangeNotifier::changed, this, &VoiceSettingsScreen::redraw);
    connect(&context_.locale, &ChangeNotifier::changed, this, &VoiceSettingsScreen::redraw);
    redraw();
    detach(_load());
}

const L& VoiceSettingsScreen::texts() const {
    const L* l = L::of(this);
    return l ? *l : lookupL(QStringLiteral("en"));
}

QCoro::Task<> VoiceSettingsScreen::_load() {
    QPointer self(this);
    std::vector<MediaDeviceInfo> listed;
    std::optional<QString> stored;
    std::optional<QString> failure;
    try {
        if (!lister_) throw AppError("no device list");
        QCoro::Task<std::vector<MediaDeviceInfo>> listing = lister_();
        listed = co_await std::move(listing);
        if (!self) co_return;
        stored = Preferences::getString(preference_keys::preferredMicDeviceId);
    } catch (const std::exception& e) {
        failure = failureText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self) co_return;
    if (failure) {
        error_ = texts().voiceSettingsLoadFailed(*failure);
    } else {
        for (MediaDeviceInfo& d : listed)
            if (d.kind == kAudioInput) devices_.push_back(std::move(d));
        selectedDeviceId_ = stored;
    }
    loading_ = false;
    buildEntries();
    redraw();
}

QString VoiceSettingsScreen::titleOf(const MediaDeviceInfo& device) const {
    return device.label.isEmpty() ? texts().voiceSettingsUnnamedDevice(device.deviceId) : device.label;
}

void VoiceSettingsScreen::buildEntries() {
    auto add = [this](std::optional<QString> value) {
        auto* button = new QRadioButton(list_);
        // Marks follow `selectedDeviceId` alone, which may match no entry at all.
        button->setAutoExclusive(false);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QRadioButton::clicked, this, [this, value] { _select(value); });
        listLayout_->insertWidget(listLayout_->count() - 1, button);
        entries_.push_back({std::move(value), button});
    };
    add(std::nullopt);
    for (const MediaDeviceInfo& d : devices_) add(d.deviceId);
}

void VoiceSettingsScreen::_select(std::optional<QString> deviceId) {
    selectedDeviceId_ = std::move(deviceId);
    redraw();
    try {
        if (selectedDeviceId_)
            Preferences::setString(preference_keys::preferredMicDeviceId, *selectedDeviceId_);
        else
            Preferences::remove(preference_keys::preferredMicDeviceId);
    } catch (...) {
        // The page shows the new choice regardless; a failed write is not reported.
    }
}

void VoiceSettingsScreen::redraw() {
    const L& l = texts();
    const ThemeTokens& t = context_.theme.tokens();
    header_->backButton()->setIcon(MaterialIcon::icon(icons::arrowBack, QColor::fromRgba(t.textPrimary)));
    header_->setTitle(l.voiceSettingsTitle());
    loadingBox_->setVisible(loading_);
    scroll_->setVisible(!loading_);
    heading_->setText(l.voiceSettingsMicrophone());
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeProvider::materialThemeFor(t).scheme.error.name()));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        e.button->setText(i == 0 ? l.voiceSettingsSystemDefault() : titleOf(devices_[i - 1]));
        e.button->setChecked(e.value == selectedDeviceId_);
    }
}

void VoiceSettingsScreen::showEvent(QShowEvent* event) {
    // Built before it joined the window, the page drew its texts in no language of its own; the window's one is
    // known now, and need not differ from the one the page was built with (so no locale change would tell).
    redraw();
    QWidget::showEvent(event);
}

void VoiceSettingsScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) redraw();
    QWidget::changeEvent(event);
}
