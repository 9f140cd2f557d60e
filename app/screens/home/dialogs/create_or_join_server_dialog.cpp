/*
 * Builds a two-mode dialog: a segmented Create/Join choice switches a stacked widget between a
 * create page (round icon button, name, note) and a join page (invite code). Enter in either input
 * and the primary button all lead to _submit. _submit checks the trimmed input, marks the dialog
 * busy, then joins by invite or creates a server and uploads the optional icon. On success it
 * closes through the overlay host with the server id as a string. On failure it shows the error
 * line and stays open. _busy blocks a second submission and swaps the primary button's label for a
 * spinner. _setError drives the error line's text and visibility.
 */
#include "screens/home/dialogs/create_or_join_server_dialog.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/field_caption.h"
#include "widgets/file_picker.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_spinner.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The colour is written as #AARRGGBB, so a token's alpha carries into the style sheet.
QString colorRule(Argb c, int pixelSize) {
    return QStringLiteral("color: %1; font-size: %2px;").arg(QColor::fromRgba(c).name(QColor::HexArgb)).arg(pixelSize);
}
}  // namespace

QCoro::Task<std::optional<QString>> CreateOrJoinServerDialog::open(AppContext& context, QWidget* from) {
    auto* dialog = new CreateOrJoinServerDialog(context);
    OverlayHost* host = OverlayHost::of(from);
    auto shown = host->showDialog(dialog);
    const QVariant result = co_await shown;
    // Cancel or dismissal gives a null QVariant, which becomes none; anything else is the server
    // id.
    if (result.isNull()) co_return std::nullopt;
    co_return result.toString();
}

CreateOrJoinServerDialog::CreateOrJoinServerDialog(AppContext& context, QWidget* parent)
    : FormDialog(context.locale, 14, parent),
      _context(context),
      _createMode(new QPushButton(this)),
      _joinModeButton(new QPushButton(this)),
      _pages(new QStackedWidget(this)),
      _icon(new QToolButton),
      _iconCaption(new QLabel),
      _name(new QLineEdit),
      _starterNote(new QLabel),
      _code(new QLineEdit),
      _errorLabel(form_dialog::errorLine(this)),
      _cancel(addCancel()),
      _primary(addAction()),
      _spinner(new ProgressSpinner(_primary)) {
    setObjectName(QStringLiteral("createOrJoinServerDialog"));
    setFixedWidth(kWidth);
    const ThemeTokens& tokens = context.theme.tokens();

    // The two modes as one segmented choice.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const QString segmentStyle = form_dialog::segmentStyle(tokens);
    int id = 0;
    // Ids 0 and 1 follow this order; the idClicked handler below takes 1 as join mode.
    for (QPushButton* b : {_createMode, _joinModeButton}) {
        b->setCheckable(true);
        b->setStyleSheet(segmentStyle);
        b->setCursor(Qt::PointingHandCursor);
        group->addButton(b, id++);
        segments->addWidget(b, 1);
    }
    _createMode->setIcon(MaterialIcon::icon(icons::add, QColor::fromRgba(tokens.textPrimary), 18));
    _joinModeButton->setIcon(MaterialIcon::icon(icons::vpnKey, QColor::fromRgba(tokens.textPrimary), 18));
    _createMode->setChecked(true);
    addRow(segments);

    auto* createPage = new QWidget;
    auto* createColumn = new QVBoxLayout(createPage);
    createColumn->setContentsMargins(0, 0, 0, 0);
    createColumn->setSpacing(8);
    _icon->setObjectName(QStringLiteral("serverIconButton"));
    _icon->setAutoRaise(true);
    _icon->setIconSize(QSize(2 * kIconRadius, 2 * kIconRadius));
    // Four pixels wider and taller than the 64-pixel icon, leaving 2 pixels on each side.
    _icon->setFixedSize(2 * kIconRadius + 4, 2 * kIconRadius + 4);
    _icon->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    _icon->setCursor(Qt::PointingHandCursor);
    createColumn->addWidget(_icon, 0, Qt::AlignHCenter);
    _iconCaption->setTextFormat(Qt::PlainText);
    _iconCaption->setStyleSheet(colorRule(tokens.textMuted, 11));
    createColumn->addWidget(_iconCaption, 0, Qt::AlignHCenter);
    createColumn->addSpacing(6);
    _name->setObjectName(QStringLiteral("serverName"));
    _nameCaption = field_caption::make(_name, createPage);
    createColumn->addWidget(_nameCaption);
    createColumn->addWidget(_name);
    _starterNote->setTextFormat(Qt::PlainText);
    _starterNote->setWordWrap(true);
    _starterNote->setStyleSheet(colorRule(tokens.textMuted, 12));
    createColumn->addWidget(_starterNote);
    createColumn->addStretch();

    auto* joinPage = new QWidget;
    auto* joinColumn = new QVBoxLayout(joinPage);
    joinColumn->setContentsMargins(0, 0, 0, 0);
    joinColumn->setSpacing(8);
    _code->setObjectName(QStringLiteral("inviteCode"));
    _codeCaption = field_caption::make(_code, joinPage);
    joinColumn->addWidget(_codeCaption);
    joinColumn->addWidget(_code);
    joinColumn->addStretch();

    // Page order matters: setJoinMode shows index 0 for create and 1 for join.
    _pages->addWidget(createPage);
    _pages->addWidget(joinPage);
    addRow(_pages);

    _errorLabel->setObjectName(QStringLiteral("serverDialogError"));
    addRow(_errorLabel);

    // While busy the button's text is empty; this keeps it at least 96 pixels wide, with room for
    // the spinner.
    _primary->setMinimumWidth(96);
    _spinner->setFixedSize(16, 16);
    _spinner->hide();

    connect(group, &QButtonGroup::idClicked, this, [this](int which) { setJoinMode(which == 1); });
    connect(_icon, &QToolButton::clicked, this, &CreateOrJoinServerDialog::_onPickIcon);
    connect(_name, &QLineEdit::returnPressed, this, &CreateOrJoinServerDialog::_onSubmit);
    connect(_code, &QLineEdit::returnPressed, this, &CreateOrJoinServerDialog::_onSubmit);
    connect(_primary, &QPushButton::clicked, this, &CreateOrJoinServerDialog::_onSubmit);
    // Paints the plain accent circle with the camera glyph before any picture is picked.
    _paintIcon();
    retranslateNow();
}

void CreateOrJoinServerDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred one event-loop turn; focuses the input of whichever mode is active when it runs.
    QTimer::singleShot(0, this, [this] { (_joinMode ? _code : _name)->setFocus(); });
}

void CreateOrJoinServerDialog::retranslate(const L& l) {
    title()->setText(l.serverDialogTitle());
    _createMode->setText(l.serverDialogCreateMode());
    _joinModeButton->setText(l.serverDialogJoinMode());
    _iconCaption->setText(l.serverDialogIcon());
    _nameCaption->setText(l.serverDialogName());
    _starterNote->setText(l.serverDialogStarterChannels());
    _codeCaption->setText(l.serverDialogInviteCode());
    _cancel->setText(l.serverDialogCancel());
    // While busy the label is empty and the spinner shows instead; the create label reuses the
    // create-mode segment's text.
    _primary->setText(_busy ? QString() : _joinMode ? l.serverDialogJoin() : l.serverDialogCreateMode());
}

void CreateOrJoinServerDialog::setJoinMode(bool join) {
    _joinMode = join;
    (join ? _joinModeButton : _createMode)->setChecked(true);
    _pages->setCurrentIndex(join ? 1 : 0);
    // An error from the other mode would not fit this one, so it is cleared.
    _setError(std::nullopt);
    // Relabels the primary button for the new mode.
    retranslate(texts());
    (join ? _code : _name)->setFocus();
}

void CreateOrJoinServerDialog::setIcon(QByteArray bytes, QString fileName) {
    // An empty pick leaves the previous picture and file name in place.
    if (bytes.isEmpty()) return;
    _iconBytes = std::move(bytes);
    _iconFileName = std::move(fileName);
    _paintIcon();
}

void CreateOrJoinServerDialog::_paintIcon() {
    // The pixmap is sized in device pixels for sharp drawing: at a ratio of 2 it is 128 by 128 and
    // shows as 64 by 64.
    const qreal dpr = devicePixelRatioF();
    const int side = 2 * kIconRadius;
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.fillPath(circle, QColor::fromRgba(_context.theme.tokens().accent));
    QImage picture;
    // Bytes that do not decode give a null image, so the camera glyph is drawn; the bytes are
    // still kept for upload.
    if (_iconBytes) picture.loadFromData(*_iconBytes);
    if (!picture.isNull()) {
        p.setClipPath(circle);
        // Scales the picture to cover the circle, then crops the centre: at a ratio of 1, 200 by
        // 100 becomes 128 by 64, and the source rect starts at x (128 − 64) / 2 = 32 with width
        // 64.
        const QImage scaled =
            picture.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QSizeF want = QSizeF(side, side) * dpr;
        p.drawImage(QRectF(0, 0, side, side), scaled,
                    QRectF((scaled.width() - want.width()) / 2, (scaled.height() - want.height()) / 2, want.width(),
                           want.height()));
    } else {
        // Centres the 28-pixel glyph: (64 − 28) / 2 = 18 pixels from the left and top.
        p.drawPixmap(QPointF((side - 28) / 2.0, (side - 28) / 2.0),
                     MaterialIcon::pixmap(icons::photoCamera, argb(fixed_palette::white), 28, dpr));
    }
    p.end();
    _icon->setIcon(QIcon(pm));
}

void CreateOrJoinServerDialog::_setBusy(bool busy) {
    _busy = busy;
    _primary->setEnabled(!busy);
    // The spinner is a child of the button; it is centred again on each call because the button's
    // size may have changed since the last one.
    _spinner->move((_primary->width() - _spinner->width()) / 2, (_primary->height() - _spinner->height()) / 2);
    _spinner->setVisible(busy);
    retranslate(texts());
}

void CreateOrJoinServerDialog::_setError(std::optional<QString> error) {
    _error = std::move(error);
    _errorLabel->setText(_error.value_or(QString()));
    // The line is hidden when there is no error, not just left empty.
    _errorLabel->setVisible(_error.has_value());
}

void CreateOrJoinServerDialog::_onSubmit() {
    detach(_submit());
}

void CreateOrJoinServerDialog::_onPickIcon() {
    detach(_pickIcon());
}

QCoro::Task<> CreateOrJoinServerDialog::_pickIcon() {
    QPointer self(this);
    const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                 QStringLiteral("webp"), QStringLiteral("gif")};
    auto picking = FilePicker::instance().pick(this, extensions);
    std::optional<PickedFile> file = co_await picking;
    // The file picker may outlive the dialog; the picture is applied only if both are still there.
    if (self && file) self->setIcon(std::move(file->bytes), std::move(file->name));
}

QCoro::Task<> CreateOrJoinServerDialog::_submit() {
    // Enter in an input reaches here while a request runs; a second create would make a second server.
    if (_busy) co_return;
    const L* texts = L::of(this);
    // With no texts reachable nothing can be shown, so nothing is sent.
    if (!texts) co_return;
    QPointer self(this);
    ApiClient& api = _context.state.api;
    const bool join = _joinMode;
    // Only the active mode's input is read; the other page's text is ignored.
    const QString input = (join ? _code : _name)->text().trimmed();
    if (input.isEmpty()) {
        // An empty input gives an error without sending anything and without turning on busy.
        _setError(join ? texts->serverDialogCodeMissing() : texts->serverDialogNameMissing());
        co_return;
    }
    // Cancel may destroy the dialog during any await below: what the requests need is copied here, and nothing of
    // the dialog is touched until `self` says it is still there.
    const std::optional<QByteArray> iconBytes = _iconBytes;
    const QString iconFileName = _iconFileName.value_or(QString());
    _setBusy(true);
    _setError(std::nullopt);

    // Stays none when a request throws; each try below catches it and leaves the id unset.
    std::optional<QString> serverId;
    if (join) {
        try {
            auto request = api.joinInvite(input);
            const ApiResponse reply = co_await request;
            serverId = json::requireString(reply.body, "serverId");
        } catch (const std::exception&) {
        }
    } else {
        try {
            auto request = api.createServer(input);
            const ApiResponse reply = co_await request;
            serverId = json::requireString(reply.body, "id");
        } catch (const std::exception&) {
        }
        // The server exists from here on, so its id is handed back even when the optional icon does not make it:
        // reporting a failed create would be untrue, and another submission would create a second server.
        if (serverId && iconBytes) {
            const QByteArray bytes = *iconBytes;
            try {
                auto upload = api.uploadServerIcon(*serverId, bytes, iconFileName);
                co_await upload;
            } catch (const std::exception&) {
            }
        }
    }
    // If the dialog is gone, nothing more happens, even when a server was created or joined.
    if (!self) co_return;
    self->_setBusy(false);
    if (serverId) {
        // The id is handed to the host as the dialog's close value; open turns it back into a
        // string.
        OverlayHost::close(self, *serverId);
        co_return;
    }
    // Looked up again on `self` instead of reusing `texts` from before the awaits.
    const L* now = L::of(self);
    if (now) self->_setError(join ? now->serverDialogJoinFailed() : now->serverDialogCreateFailed());
}
