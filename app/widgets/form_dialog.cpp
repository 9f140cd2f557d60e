/*
 * Builds the dialog body as one column: the title first and the action row always last, with new
 * rows inserted just above it. The action row opens with a stretch, so buttons added later line up
 * at the right end in the order added. The form_dialog helpers are free functions shared by
 * dialogs and forms.
 */
#include "widgets/form_dialog.h"

#include "core/errors.h"
#include "theme/theme_tokens.h"
#include "widgets/overlay_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Sets a minimum width of 400 and spacing of 12, and sets the title here once.
FormDialog::FormDialog(const QString& title, QWidget* parent) : LocalisedWidget(parent) {
    setMinimumWidth(400);
    _build(12);
    _title->setText(title);
}

// This constructor sets no title text.
FormDialog::FormDialog(LocaleProvider& locale, int spacing, QWidget* parent) : LocalisedWidget(locale, parent) {
    _build(spacing);
}

void FormDialog::_build(int spacing) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(spacing);
    _title = form_dialog::plainLabel({}, this);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = _title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    _title->setFont(f);
    _column->addWidget(_title);
    _actions = new QHBoxLayout;
    _actions->setObjectName(QStringLiteral("dialogButtons"));
    _actions->addStretch();
    _column->addLayout(_actions);
}

void FormDialog::addRow(QWidget* row, int stretch, Qt::Alignment alignment) {
    // Inserting at count() - 1 keeps the action row last: with only the title and actions in the
    // column, a new row goes at index 1.
    _column->insertWidget(_column->count() - 1, row, stretch, alignment);
}

void FormDialog::addRow(QLayout* row) {
    _column->insertLayout(_column->count() - 1, row);
}

void FormDialog::addSpacing(int size) {
    _column->insertSpacing(_column->count() - 1, size);
}

QPushButton* FormDialog::addCancel(const QString& text) {
    QPushButton* button = addAction(text, false);
    button->setObjectName(QStringLiteral("cancel"));
    // The click closes the dialog through OverlayHost, with no result given.
    connect(button, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
    return button;
}

QPushButton* FormDialog::addAction(const QString& text, bool filled) {
    auto* button = new QPushButton(text, this);
    if (!filled) button->setProperty("flat", true);
    _actions->addWidget(button);
    return button;
}

namespace form_dialog {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* errorLine(QWidget* parent) {
    QLabel* label = plainLabel({}, parent);
    label->setObjectName(QStringLiteral("errorLine"));
    label->setWordWrap(true);
    label->setProperty("error", true);
    label->hide();
    return label;
}

QString segmentStyle(const ThemeTokens& tokens) {
    // The checked tint is the accent at alpha 60 out of 255, named as #AARRGGBB for the style
    // sheet.
    const QColor accent = QColor::fromRgba(tokens.accent);
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; padding: 7px 10px; }"
               "QPushButton:checked { background: %3; }")
        .arg(QColor::fromRgba(tokens.textPrimary).name(), QColor::fromRgba(tokens.textMuted).name(),
             QColor(accent.red(), accent.green(), accent.blue(), 60).name(QColor::HexArgb));
}

// The response itself is dropped. Only API refusals, network failures and timeouts become false;
// any other exception leaves the coroutine.
QCoro::Task<bool> accepted(QCoro::Task<ApiResponse> request) {
    try {
        co_await request;
        co_return true;
    } catch (const ApiError&) {
    } catch (const NetworkError&) {
    } catch (const TimeoutError&) {
    }
    co_return false;
}

}  // namespace form_dialog
