#pragma once
// The frame of a pushed settings page: a top bar with the back control and the page title over a scrolling column.

#include "screens/settings/localised_widget.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct AppContext;

class SettingsPageFrame : public LocalisedWidget {
    Q_OBJECT
public:
    explicit SettingsPageFrame(AppContext& context, QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }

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
    QToolButton* back_;
    QLabel* title_;
    QScrollArea* scroll_;
    QVBoxLayout* body_;
};
