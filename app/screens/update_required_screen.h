#pragma once
// Shown instead of everything else once the service has said this client is too old: what happened, the newest
// version when the service named one, and a button that opens the download address. There is no way back.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

struct VersionTooOldInfo {
    QString latestVersion;
    std::optional<QString> downloadUrl;
    bool operator==(const VersionTooOldInfo&) const = default;
};

class UpdateRequiredScreen : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRequiredScreen(VersionTooOldInfo info, QWidget* parent = nullptr);
    void setInfo(VersionTooOldInfo info);
    const VersionTooOldInfo& info() const { return _info; }

    // The explanation as plain text, its line break included.
    QString bodyText() const;
    // Where the download button leads: the service's address when it gave one, else the service web page.
    QUrl downloadAddress() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _retranslate();
    void _openDownload();

    VersionTooOldInfo _info;
    QLabel* _title;
    QLabel* _body;
    QPushButton* _download;
};
