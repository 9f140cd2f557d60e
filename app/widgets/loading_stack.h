#pragma once
// The states of a page that loads, one over the other: a spinner while it loads, a muted centred line that says why
// it could not load, and the content once it is there.

#include <QStackedWidget>

class QLabel;

class LoadingStack : public QStackedWidget {
    Q_OBJECT
public:
    // Opens on the spinner; `failedName` names the failure line.
    explicit LoadingStack(const QString& failedName, QWidget* parent = nullptr);

    // The page shown by `showContent`; set once.
    void setContent(QWidget* content);
    QLabel* failedLine() const { return _failedLine; }

    void showLoading();
    void showFailed();
    void showContent();

private:
    QLabel* _failedLine;
};
