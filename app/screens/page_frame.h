#pragma once
// The frame of every page pushed on the navigator: the page's object name, the page background, the page header
// (its back arrow drawn in the theme's text colour) and Esc, which leaves the page while it is the top page (an open
// overlay takes Esc first). The page adds its content under the header.

#include "widgets/localised_widget.h"

class PageHeader;
class QVBoxLayout;
struct AppContext;

class PageFrame : public LocalisedWidget {
    Q_OBJECT
public:
    PageFrame(AppContext& context, const QString& objectName, QWidget* parent = nullptr);

    PageHeader* header() const { return _header; }

protected:
    // The column under the header.
    QVBoxLayout* frameLayout() const { return _frame; }
    void keyPressEvent(QKeyEvent* event) override;

    AppContext& _context;

private:
    void _drawBackArrow();
    PageHeader* _header;
    QVBoxLayout* _frame;
};
