/*
 * Builds the General tab of a server's settings: a round server icon, the server's name and, for
 * the owner, controls to upload a new icon, rename the server and delete it. The icon shows the
 * picture from the server's icon URL once it loads, and until then the name's initial on a fill
 * colour. Each owner button starts a detached coroutine. Every coroutine checks a QPointer to the
 * tab after its awaits, because the tab can be destroyed while a request runs, and each change
 * made on the service is followed by a refresh of the server list through AppState. The upload
 * state and the error text live in fields that _showState copies onto the button, spinner and
 * error line. retranslate rebuilds the error text from the stored failure detail, so the error
 * follows a change of language.
 */
#include "screens/server/general_tab.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/failure_text.h"
#include "widgets/file_picker.h"
#include "widgets/form_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/network_image_cache.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_spinner.h"
#include "widgets/upload_limit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The initial is taken from the name once, here; a later rename does not change it. The widget has
// a fixed size, equal to sizeHint, so layouts never stretch the circle.
ServerIconCircle::ServerIconCircle(const ServerModel& server, QColor fill, QWidget* parent)
    : QWidget(parent), _initial(initialOf(server.name)), _fill(fill) {
    setFixedSize(2 * kRadius, 2 * kRadius);
    // A missing or empty URL requests nothing, so the circle keeps showing the initial.
    if (server.iconUrl && !server.iconUrl->isEmpty()) {
        // The cache callback checks the QPointer, so an image that arrives after the circle is
        // destroyed is dropped.
        QPointer self(this);
        NetworkImageCache::shared().request(*server.iconUrl, this, [self](const QImage& image) {
            if (!self) return;
            self->_picture = image;
            self->update();
        });
    }
}

QString ServerIconCircle::initialOf(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // One user-perceived character at most: a surrogate pair stays whole.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

void ServerIconCircle::setFill(QColor fill) {
    _fill = fill;
    update();
}

QRectF ServerIconCircle::circleCrop(QSize size) {
    // A 300×200 picture gives side 200 and the source rect (50, 0, 200, 200): the centred square,
    // which the circle then scales.
    const qreal side = std::min(size.width(), size.height());
    return {(size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side};
}

void ServerIconCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, 2 * kRadius, 2 * kRadius);
    // The loaded picture covers the whole circle through the elliptical clip, so the fill and the
    // initial are skipped entirely.
    if (!_picture.isNull()) {
        QPainterPath clip;
        clip.addEllipse(r);
        p.setClipPath(clip);
        p.drawImage(r, _picture, circleCrop(_picture.size()));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(_fill);
    p.drawEllipse(r);
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // The initial's colour comes from the theme for this fill, so a setFill with a light or dark
    // colour keeps the letter readable.
    p.setPen(ThemeProvider::textOn(_fill));
    p.drawText(r, Qt::AlignCenter, _initial);
}

// `_nameInput` is a reference to the page's string, so the tab must not outlive the page.
// Non-owners get a disabled name field and an owner-only note instead of the buttons. The
// owner-only widget pointers stay null for them, and retranslate and _showState test those
// pointers.
GeneralTab::GeneralTab(AppContext& context, ServerModel server, QString& nameInput, bool isOwner, QWidget* parent)
    : LocalisedWidget(context.locale, parent),
      _context(context),
      _server(std::move(server)),
      _nameInput(nameInput),
      _isOwner(isOwner) {
    setObjectName(QStringLiteral("GeneralTab"));
    const ThemeTokens& t = _context.theme.tokens();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);

    _iconCaption = server_style::caption(this);
    layout->addWidget(_iconCaption);
    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(16);
    _icon = new ServerIconCircle(_server, QColor::fromRgba(t.accent), this);
    iconRow->addWidget(_icon);
    if (_isOwner) {
        _changeIcon = new QPushButton(this);
        _changeIcon->setObjectName(QStringLiteral("changeIcon"));
        _changeIcon->setProperty("outlined", true);
        _changeIcon->setIcon(MaterialIcon::icon(icons::upload, QColor::fromRgba(t.accent), 18));
        _changeIcon->setCursor(Qt::PointingHandCursor);
        iconRow->addWidget(_changeIcon);
        _spinner = new ProgressSpinner(this);
        _spinner->setFixedSize(20, 20);
        _spinner->hide();
        iconRow->addWidget(_spinner);
        // The spinner exists only together with this button, so _showState needs a single null
        // check for both.
        connect(_changeIcon, &QPushButton::clicked, this, [this] { detach(_pickAndUploadIcon()); });
    }
    iconRow->addStretch(1);
    layout->addLayout(iconRow);

    _errorLabel = form_dialog::errorLine(this);
    layout->addWidget(_errorLabel);

    layout->addSpacing(16);
    _nameCaption = server_style::caption(this);
    layout->addWidget(_nameCaption);
    // The field starts from the page's text, so an edit made before a tab switch reappears here.
    _nameField = new QLineEdit(_nameInput, this);
    _nameField->setObjectName(QStringLiteral("serverName"));
    _nameField->setMaximumWidth(480);
    _nameField->setEnabled(_isOwner);
    // Each keystroke is written into the shared string, and _saveName reads that string rather
    // than the field.
    connect(_nameField, &QLineEdit::textChanged, this, [this](const QString& text) { _nameInput = text; });
    layout->addWidget(_nameField);

    if (_isOwner) {
        _save = new QPushButton(this);
        _save->setObjectName(QStringLiteral("saveName"));
        _save->setCursor(Qt::PointingHandCursor);
        auto* saveRow = new QHBoxLayout;
        saveRow->addWidget(_save);
        saveRow->addStretch(1);
        layout->addLayout(saveRow);
        connect(_save, &QPushButton::clicked, this, [this] { detach(_saveName()); });

        layout->addSpacing(16);
        layout->addWidget(server_style::divider(Qt::Horizontal, QColor::fromRgba(t.background3), this));
        layout->addSpacing(8);
        _dangerHeading = server_style::caption(this);
        _dangerHeading->setProperty("muted", false);
        _dangerHeading->setProperty("error", true);
        layout->addWidget(_dangerHeading);
        _delete = new QPushButton(this);
        _delete->setObjectName(QStringLiteral("deleteServer"));
        _delete->setCursor(Qt::PointingHandCursor);
        _delete->setIcon(MaterialIcon::icon(icons::delete_, _context.theme.colours().error, 18));
        server_style::makeDangerOutlined(_delete);
        auto* deleteRow = new QHBoxLayout;
        deleteRow->addWidget(_delete);
        deleteRow->addStretch(1);
        layout->addLayout(deleteRow);
        connect(_delete, &QPushButton::clicked, this, [this] { detach(_deleteServer()); });
    } else {
        _ownerOnly = form_dialog::plainLabel(QString(), this);
        _ownerOnly->setObjectName(QStringLiteral("ownerOnly"));
        _ownerOnly->setProperty("muted", true);
        layout->addWidget(_ownerOnly);
    }
    layout->addStretch(1);
    // Sets the first texts at construction, which also runs _showState with no error and no
    // upload.
    retranslateNow();
}

void GeneralTab::retranslate(const L& l) {
    _iconCaption->setText(l.generalServerIcon());
    _nameCaption->setText(l.generalServerName());
    if (_changeIcon) _changeIcon->setText(l.generalChangeIcon());
    if (_save) _save->setText(l.generalSave());
    if (_ownerOnly) _ownerOnly->setText(l.generalOwnerOnly());
    if (_dangerHeading) _dangerHeading->setText(l.generalDangerZone());
    if (_delete) _delete->setText(l.generalDeleteServer());
    // `_error` alone cannot be translated again, so it is rebuilt from `_errorDetail` in the new
    // language, or cleared when there is no detail.
    _error = _errorDetail ? std::optional<QString>(l.generalUploadFailed(*_errorDetail)) : std::nullopt;
    _showState();
}

void GeneralTab::_showState() {
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    if (_changeIcon) {
        _changeIcon->setEnabled(!_uploading);
        _spinner->setVisible(_uploading);
    }
}

QCoro::Task<> GeneralTab::_pickAndUploadIcon() {
    QPointer self(this);
    auto picking =
        FilePicker::instance().pick(this, {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("webp"), QStringLiteral("gif")});
    std::optional<PickedFile> file;
    bool tooLarge = false;
    try {
        // Only FileTooLargeError is caught here; any other exception from the picker ends the
        // coroutine.
        file = co_await picking;
    } catch (const FileTooLargeError&) {
        // Refused by the picker before it read anything.
        tooLarge = true;
    }
    // A cancelled pick (no file and not too large) or a destroyed tab leaves everything as it was,
    // including an earlier error.
    if ((!file && !tooLarge) || !self) co_return;
    // The spinner shows and the old error clears before the slow upload starts, and the button is
    // disabled for its whole length.
    _uploading = true;
    _errorDetail.reset();
    _error.reset();
    _showState();
    std::optional<QString> failure;
    // `tooLarge` is tested first, so `file` is never dereferenced when the picker refused the
    // file. A file the picker accepted is still checked against the same limit by its byte count.
    if (tooLarge || upload_limit::tooLarge(file->bytes.size())) {
        // The too-large text becomes the failure detail and is wrapped in the upload-failed
        // message below, just like a network failure.
        failure = texts().generalFileTooLarge(upload_limit::kMaxMebibytes);
    } else {
        AppState& state = _context.state;
        try {
            auto upload = state.api.uploadServerIcon(_server.id, file->bytes, file->name);
            co_await upload;
            // The refresh runs only after the upload succeeds; a failure in either step lands in
            // the same catch.
            auto reload = state.refreshServers();
            co_await reload;
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
    }
    if (!self) co_return;
    if (failure) {
        _errorDetail = failure;
        _error = texts().generalUploadFailed(*failure);
    }
    // The uploading flag is cleared on both success and failure, which enables the button again
    // and hides the spinner.
    _uploading = false;
    _showState();
}

QCoro::Task<> GeneralTab::_saveName() {
    QPointer self(this);
    AppState& state = _context.state;
    // The name is sent trimmed, while the page's text keeps whatever spacing the user typed.
    auto update = state.api.updateServer(_server.id, _nameInput.trimmed());
    co_await update;
    auto reload = state.refreshServers();
    co_await reload;
    if (!self) co_return;
    // The saved message appears only after both the update and the refresh have finished; an
    // exception from either ends the coroutine before this line.
    BottomMessage::show(this, texts().generalSaved(), BottomMessage::kDefaultDuration, state.clock());
}

QCoro::Task<> GeneralTab::_deleteServer() {
    QPointer self(this);
    const L& l = texts();
    auto* dialog = new FormDialog(l.generalDeleteServerTitle());
    dialog->setObjectName(QStringLiteral("deleteServerDialog"));
    QLabel* body = form_dialog::plainLabel(l.generalDeleteServerBody(_server.name), dialog);
    body->setWordWrap(true);
    dialog->addRow(body);
    dialog->addCancel(l.generalCancel());
    QPushButton* confirm = dialog->addAction(l.generalDelete(), true);
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    server_style::makeDangerFilled(confirm);
    // Confirm closes the overlay with true; cancel or any other way of closing gives an answer
    // whose toBool is false.
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { OverlayHost::close(dialog, true); });
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant answer = co_await shown;
    // Anything but an explicit confirm ends here without touching the service.
    if (!self || !answer.toBool()) co_return;
    AppState& state = _context.state;
    auto removal = state.api.deleteServer(_server.id);
    co_await removal;
    auto reload = state.refreshServers();
    co_await reload;
    if (!self) co_return;
    // The page belongs to a server that no longer exists, so the tab leaves by popping to the
    // navigator's root; without a navigator it stays where it is.
    if (Navigator* nav = Navigator::of(this)) nav->popToRoot();
}
