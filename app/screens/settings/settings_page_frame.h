#pragma once
// The frame of a pushed settings page: a top bar with the back control and the page title over a scrolling column.

#include "screens/settings/localised_widget.h"

class PageHeader;
class QLabel;
class QScrollArea;
class QVBoxLayout;
struct AppContext;

class SettingsPageFrame : public LocalisedWidget {
    Q_OBJECT
public:
    explicit SettingsPageFrame(AppContext& context, QWidget* parent = nullptr);

    PageHeader* header() const { return header_; }

protected:
    void setTitle(const QString& title);
    // The column under the top bar; pages add their rows to it.
    QVBoxLayout* body() const { return body_; }
    // A small bold heading and a thin divider, added to the column.
    QLabel* addHeading();
    QWidget* addDivider();

    AppContext& context_;

private:
    void applyTheme();
    PageHeader* header_;
    QScrollArea* scroll_;
    QVBoxLayout* body_;
};
