#pragma once
// A settings page: the page frame over a scrolling column of rows.

#include "screens/page_frame.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

class SettingsPageFrame : public PageFrame {
    Q_OBJECT
public:
    SettingsPageFrame(AppContext& context, const QString& objectName, QWidget* parent = nullptr);

protected:
    void setTitle(const QString& title);
    // The column under the top bar; pages add their rows to it.
    QVBoxLayout* body() const { return _body; }
    // A small bold heading and a thin divider, added to the column.
    QLabel* addHeading();
    QWidget* addDivider();

private:
    void _applyTheme();
    QScrollArea* _scroll;
    QVBoxLayout* _body;
};
