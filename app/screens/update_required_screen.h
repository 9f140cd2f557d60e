#pragma once
// Shown instead of everything else once the service has said this client is too old.

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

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
    const VersionTooOldInfo& info() const { return info_; }

private:
    VersionTooOldInfo info_;
    QLabel* detail_;
};
