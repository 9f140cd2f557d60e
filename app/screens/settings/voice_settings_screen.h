#pragma once
// The voice page of the settings: which microphone calls use, the system's default input or one of the audio inputs
// the voice engine lists. The choice is kept in the preference "preferred_mic_device_id" (absent for the default)
// and takes effect at the next join.

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class PageHeader;
class ProgressSpinner;
class QLabel;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
struct AppContext;
class L;

// The engine's record of one media device; "audioinput" is a microphone.
struct MediaDeviceInfo {
    QString deviceId;
    QString label;
    QString kind;
};

class VoiceSettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Lists the media devices of every kind; fails when they cannot be read.
    using DeviceLister = std::function<QCoro::Task<std::vector<MediaDeviceInfo>>()>;
    // The voice engine's inputs, listed off the UI thread.
    static QCoro::Task<std::vector<MediaDeviceInfo>> engineDevices();
    // One input of the engine as the page describes it; the monitors of outputs are not microphones.
    static MediaDeviceInfo describe(const QString& deviceId, const QString& label);

    explicit VoiceSettingsScreen(AppContext& context, DeviceLister lister = engineDevices, QWidget* parent = nullptr);

    const std::vector<MediaDeviceInfo>& devices() const { return devices_; }
    const std::optional<QString>& selectedDeviceId() const { return selectedDeviceId_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }

    QCoro::Task<> _load();
    void _select(std::optional<QString> deviceId);

    // The entries offered: the system default (no id) first, then each device; for tests and the page alike.
    struct Entry {
        std::optional<QString> value;
        QRadioButton* button;
    };
    const std::vector<Entry>& entries() const { return entries_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildEntries();
    void redraw();
    const L& texts() const;
    QString titleOf(const MediaDeviceInfo& device) const;

    AppContext& context_;
    DeviceLister lister_;
    std::vector<MediaDeviceInfo> devices_;
    std::optional<QString> selectedDeviceId_;
    bool loading_ = true;
    std::optional<QString> error_;

    PageHeader* header_ = nullptr;
    QWidget* loadingBox_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* errorLine_ = nullptr;
    std::vector<Entry> entries_;
};
