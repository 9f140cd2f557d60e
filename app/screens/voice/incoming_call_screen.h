#pragma once
// The full-window screen of a ringing direct call.

#include <QString>
#include <QWidget>

class QLabel;
struct AppContext;

class IncomingCallScreen : public QWidget {
    Q_OBJECT
public:
    IncomingCallScreen(AppContext& context, QString channelId, QWidget* parent = nullptr);
    void setChannelId(QString channelId);
    const QString& channelId() const { return channelId_; }

private:
    QString channelId_;
    QLabel* detail_;
};
