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

    const std::vector<MediaDeviceInfo>& devices() const { return _devices; }
    const std::optional<QString>& selectedDeviceId() const { return _selectedDeviceId; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }

    QCoro::Task<> _load();
    void _select(std::optional<QString> deviceId);

    // The entries offered: the system default (no id) first, then each device; for tests and the page alike.
    struct Entry {
        std::optional<QString> value;
        QRadioButton* button;
    };
    const std::vector<Entry>& entries() const { return _entries; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _buildEntries();
    void _redraw();
    const L& _texts() const;
    QString _titleOf(const MediaDeviceInfo& device) const;

    AppContext& _context;
    DeviceLister _lister;
    std::vector<MediaDeviceInfo> _devices;
    std::optional<QString> _selectedDeviceId;
    bool _loading = true;
    std::optional<QString> _error;

    PageHeader* _header = nullptr;
    QWidget* _loadingBox = nullptr;
    ProgressSpinner* _spinner = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QLabel* _heading = nullptr;
    QLabel* _errorLine = nullptr;
    std::vector<Entry> _entries;
};
