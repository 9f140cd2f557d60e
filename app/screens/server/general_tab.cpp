#include "screens/server/general_tab.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/app_context.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/failure_text.h"
#include "widgets/file_picker.h"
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

ServerIconCircle::ServerIconCircle(const ServerModel& server, QColor fill, QWidget* parent)
    : QWidget(parent), initial_(initialOf(server.name)), fill_(fill) {
    setFixedSize(2 * kRadius, 2 * kRadius);
    if (server.iconUrl && !server.iconUrl->isEmpty()) {
        QPointer self(this);
        NetworkImageCache::shared().request(*server.iconUrl, this, [self](const QImage& image) {
            if (!self) return;
            self->picture_ = image;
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
    fill_ = fill;
    update();
}

QRectF ServerIconCircle::circleCrop(QSize size) {
    const qreal side = std::min(size.width(), size.height());
    return {(size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side};
}

void ServerIconCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, 2 * kRadius, 2 * kRadius);
    if (!picture_.isNull()) {
        QPainterPath clip;
        clip.addEllipse(r);
        p.setClipPath(clip);
        p.drawImage(r, picture_, circleCrop(picture_.size()));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawEllipse(r);
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, initial_);
}

GeneralTab::GeneralTab(AppContext& context, ServerModel server, QString& nameInput, bool isOwner, QWidget* parent)
    : LocalisedWidget(context.locale, parent),
      context_(context),
      server_(std::move(server)),
      nameInput_(nameInput),
      isOwner_(isOwner) {
    setObjectName(QStringLiteral("GeneralTab"));
    const ThemeTokens& t = context_.theme.tokens();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);

    iconCaption_ = server_style::caption(this);
    layout->addWidget(iconCaption_);
    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(16);
    icon_ = new ServerIconCircle(server_, QColor::fromRgba(t.accent), this);
    iconRow->addWidget(icon_);
    if (isOwner_) {
        changeIcon_ = new QPushButton(this);
        changeIcon_->setObjectName(QStringLiteral("changeIcon"));
        changeIcon_->setProperty("outlined", true);
        changeIcon_->setIcon(MaterialIcon::icon(icons::upload, QColor::fromRgba(t.accent), 18));
        changeIcon_->setCursor(Qt::PointingHandCursor);
        iconRow->addWidget(changeIcon_);
        spinner_ = new ProgressSpinner(this);
        spinner_->setFixedSize(20, 20);
        spinner_->hide();
        iconRow->addWidget(spinner_);
        connect(changeIcon_, &QPushButton::clicked, this, [this] { detach(_pickAndUploadIcon()); });
    }
    iconRow->addStretch(1);
    layout->addLayout(iconRow);

    errorLabel_ = server_style::errorLine(this);
    layout->addWidget(errorLabel_);

    layout->addSpacing(16);
    nameCaption_ = server_style::caption(this);
    layout->addWidget(nameCaption_);
    nameField_ = new QLineEdit(nameInput_, this);
    nameField_->setObjectName(QStringLiteral("serverName"));
    nameField_->setMaximumWidth(480);
    nameField_->setEnabled(isOwner_);
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) { nameInput_ = text; });
    layout->addWidget(nameField_);

    if (isOwner_) {
        save_ = new QPushButton(this);
        save_->setObjectName(QStringLiteral("saveName"));
        save_->setCursor(Qt::PointingHandCursor);
        auto* saveRow = new QHBoxLayout;
        saveRow->addWidget(save_);
        saveRow->addStretch(1);
        layout->addLayout(saveRow);
        connect(save_, &QPushButton::clicked, this, [this] { detach(_saveName()); });

        layout->addSpacing(16);
        layout->addWidget(server_style::divider(Qt::Horizontal, QColor::fromRgba(t.background3), this));
        layout->addSpacing(8);
        dangerHeading_ = server_style::caption(this);
        dangerHeading_->setProperty("muted", false);
        dangerHeading_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(server_style::kDanger.name()));
        layout->addWidget(dangerHeading_);
        delete_ = new QPushButton(this);
        delete_->setObjectName(QStringLiteral("deleteServer"));
        delete_->setCursor(Qt::PointingHandCursor);
        delete_->setIcon(MaterialIcon::icon(icons::delete_, server_style::kDanger, 18));
        server_style::makeDangerOutlined(delete_);
        auto* deleteRow = new QHBoxLayout;
        deleteRow->addWidget(delete_);
        deleteRow->addStretch(1);
        layout->addLayout(deleteRow);
        connect(delete_, &QPushButton::clicked, this, [this] { detach(_deleteServer()); });
    } else {
        ownerOnly_ = server_style::plainLabel(QString(), this);
        ownerOnly_->setObjectName(QStringLiteral("ownerOnly"));
        ownerOnly_->setProperty("muted", true);
        layout->addWidget(ownerOnly_);
    }
    layout->addStretch(1);
    retranslateNow();
}

void GeneralTab::retranslate(const L& l) {
    iconCaption_->setText(l.generalServerIcon());
    nameCaption_->setText(l.generalServerName());
    if (changeIcon_) changeIcon_->setText(l.generalChangeIcon());
    if (save_) save_->setText(l.generalSave());
    if (ownerOnly_) ownerOnly_->setText(l.generalOwnerOnly());
    if (dangerHeading_) dangerHeading_->setText(l.generalDangerZone());
    if (delete_) delete_->setText(l.generalDeleteServer());
    error_ = errorDetail_ ? std::optional<QString>(l.generalUploadFailed(*errorDetail_)) : std::nullopt;
    showState();
}

void GeneralTab::showState() {
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    if (changeIcon_) {
        changeIcon_->setEnabled(!uploading_);
        spinner_->setVisible(uploading_);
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
        file = co_await picking;
    } catch (const FileTooLargeError&) {
        // Refused by the picker before it read anything.
        tooLarge = true;
    }
    if ((!file && !tooLarge) || !self) co_return;
    uploading_ = true;
    errorDetail_.reset();
    error_.reset();
    showState();
    std::optional<QString> failure;
    if (tooLarge || upload_limit::tooLarge(file->bytes.size())) {
        failure = texts().generalFileTooLarge(upload_limit::kMaxMebibytes);
    } else {
        AppState& state = context_.state;
        try {
            auto upload = state.api.uploadServerIcon(server_.id, file->bytes, file->name);
            co_await upload;
            auto reload = state.refreshServers();
            co_await reload;
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
    }
    if (!self) co_return;
    if (failure) {
        errorDetail_ = failure;
        error_ = texts().generalUploadFailed(*failure);
    }
    uploading_ = false;
    showState();
}

QCoro::Task<> GeneralTab::_saveName() {
    QPointer self(this);
    AppState& state = context_.state;
    auto update = state.api.updateServer(server_.id, nameInput_.trimmed());
    co_await update;
    auto reload = state.refreshServers();
    co_await reload;
    if (!self) co_return;
    BottomMessage::show(this, texts().generalSaved(), BottomMessage::kDefaultDuration, state.clock());
}

QCoro::Task<> GeneralTab::_deleteServer() {
    QPointer self(this);
    const L& l = texts();
    auto* dialog = new admin_dialogs::DialogFrame(l.generalDeleteServerTitle());
    dialog->setObjectName(QStringLiteral("deleteServerDialog"));
    QLabel* body = server_style::plainLabel(l.generalDeleteServerBody(server_.name), dialog);
    body->setWordWrap(true);
    dialog->addRow(body);
    dialog->addCancel(l.generalCancel())->setObjectName(QStringLiteral("cancel"));
    QPushButton* confirm = dialog->addButton(l.generalDelete(), true);
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    server_style::makeDangerFilled(confirm);
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { OverlayHost::close(dialog, true); });
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant answer = co_await shown;
    if (!self || !answer.toBool()) co_return;
    AppState& state = context_.state;
    auto removal = state.api.deleteServer(server_.id);
    co_await removal;
    auto reload = state.refreshServers();
    co_await reload;
    if (!self) co_return;
    if (Navigator* nav = Navigator::of(this)) nav->popToRoot();
}
