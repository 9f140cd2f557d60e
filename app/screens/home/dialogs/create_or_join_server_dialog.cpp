#include "screens/home/dialogs/create_or_join_server_dialog.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/home/dialogs/dialog_parts.h"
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
const QColor kDialogErrorRed = QColor::fromRgba(fixed_palette::danger);

QString colorRule(Argb c, int pixelSize) {
    return QStringLiteral("color: %1; font-size: %2px;").arg(QColor::fromRgba(c).name(QColor::HexArgb)).arg(pixelSize);
}
}  // namespace

QCoro::Task<std::optional<QString>> CreateOrJoinServerDialog::open(AppContext& context, QWidget* from) {
    auto* dialog = new CreateOrJoinServerDialog(context);
    OverlayHost* host = OverlayHost::of(from);
    auto shown = host->showDialog(dialog);
    const QVariant result = co_await shown;
    if (result.isNull()) co_return std::nullopt;
    co_return result.toString();
}

CreateOrJoinServerDialog::CreateOrJoinServerDialog(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      title_(new QLabel(this)),
      createMode_(new QPushButton(this)),
      joinModeButton_(new QPushButton(this)),
      pages_(new QStackedWidget(this)),
      icon_(new QToolButton),
      iconCaption_(new QLabel),
      name_(new QLineEdit),
      starterNote_(new QLabel),
      code_(new QLineEdit),
      errorLabel_(new QLabel(this)),
      cancel_(new QPushButton(this)),
      primary_(new QPushButton(this)),
      spinner_(new ProgressSpinner(primary_)) {
    setObjectName(QStringLiteral("createOrJoinServerDialog"));
    setFixedWidth(kWidth);
    const ThemeTokens& tokens = context.theme.tokens();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    dialog_parts::styleTitle(title_);
    column->addWidget(title_);

    // The two modes as one segmented choice.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const QString segmentStyle = dialog_parts::segmentStyle(tokens);
    int id = 0;
    for (QPushButton* b : {createMode_, joinModeButton_}) {
        b->setCheckable(true);
        b->setStyleSheet(segmentStyle);
        b->setCursor(Qt::PointingHandCursor);
        group->addButton(b, id++);
        segments->addWidget(b, 1);
    }
    createMode_->setIcon(MaterialIcon::icon(icons::add, QColor::fromRgba(tokens.textPrimary), 18));
    joinModeButton_->setIcon(MaterialIcon::icon(icons::vpnKey, QColor::fromRgba(tokens.textPrimary), 18));
    createMode_->setChecked(true);
    column->addLayout(segments);

    auto* createPage = new QWidget;
    auto* createColumn = new QVBoxLayout(createPage);
    createColumn->setContentsMargins(0, 0, 0, 0);
    createColumn->setSpacing(8);
    icon_->setObjectName(QStringLiteral("serverIconButton"));
    icon_->setAutoRaise(true);
    icon_->setIconSize(QSize(2 * kIconRadius, 2 * kIconRadius));
    icon_->setFixedSize(2 * kIconRadius + 4, 2 * kIconRadius + 4);
    icon_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    icon_->setCursor(Qt::PointingHandCursor);
    createColumn->addWidget(icon_, 0, Qt::AlignHCenter);
    iconCaption_->setTextFormat(Qt::PlainText);
    iconCaption_->setStyleSheet(colorRule(tokens.textMuted, 11));
    createColumn->addWidget(iconCaption_, 0, Qt::AlignHCenter);
    createColumn->addSpacing(6);
    name_->setObjectName(QStringLiteral("serverName"));
    nameCaption_ = field_caption::make(name_, createPage);
    createColumn->addWidget(nameCaption_);
    createColumn->addWidget(name_);
    starterNote_->setTextFormat(Qt::PlainText);
    starterNote_->setWordWrap(true);
    starterNote_->setStyleSheet(colorRule(tokens.textMuted, 12));
    createColumn->addWidget(starterNote_);
    createColumn->addStretch();

    auto* joinPage = new QWidget;
    auto* joinColumn = new QVBoxLayout(joinPage);
    joinColumn->setContentsMargins(0, 0, 0, 0);
    joinColumn->setSpacing(8);
    code_->setObjectName(QStringLiteral("inviteCode"));
    codeCaption_ = field_caption::make(code_, joinPage);
    joinColumn->addWidget(codeCaption_);
    joinColumn->addWidget(code_);
    joinColumn->addStretch();

    pages_->addWidget(createPage);
    pages_->addWidget(joinPage);
    column->addWidget(pages_);

    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setObjectName(QStringLiteral("serverDialogError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(kDialogErrorRed.name()));
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    cancel_->setProperty("flat", true);
    actions->addWidget(cancel_);
    primary_->setMinimumWidth(96);
    actions->addWidget(primary_);
    column->addLayout(actions);
    spinner_->setFixedSize(16, 16);
    spinner_->hide();

    connect(group, &QButtonGroup::idClicked, this, [this](int which) { setJoinMode(which == 1); });
    connect(icon_, &QToolButton::clicked, this, &CreateOrJoinServerDialog::onPickIcon);
    connect(name_, &QLineEdit::returnPressed, this, &CreateOrJoinServerDialog::onSubmit);
    connect(code_, &QLineEdit::returnPressed, this, &CreateOrJoinServerDialog::onSubmit);
    connect(primary_, &QPushButton::clicked, this, &CreateOrJoinServerDialog::onSubmit);
    connect(cancel_, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
    paintIcon();
}

void CreateOrJoinServerDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) QTimer::singleShot(0, this, [this] { retranslate(); });
}

void CreateOrJoinServerDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retranslate();
    QTimer::singleShot(0, this, [this] { (joinMode_ ? code_ : name_)->setFocus(); });
}

void CreateOrJoinServerDialog::retranslate() {
    const L* texts = L::of(this);
    if (!texts) return;
    title_->setTextFormat(Qt::PlainText);
    title_->setText(texts->serverDialogTitle());
    createMode_->setText(texts->serverDialogCreateMode());
    joinModeButton_->setText(texts->serverDialogJoinMode());
    iconCaption_->setText(texts->serverDialogIcon());
    nameCaption_->setText(texts->serverDialogName());
    starterNote_->setText(texts->serverDialogStarterChannels());
    codeCaption_->setText(texts->serverDialogInviteCode());
    cancel_->setText(texts->serverDialogCancel());
    primary_->setText(busy_ ? QString() : joinMode_ ? texts->serverDialogJoin() : texts->serverDialogCreateMode());
}

void CreateOrJoinServerDialog::setJoinMode(bool join) {
    joinMode_ = join;
    (join ? joinModeButton_ : createMode_)->setChecked(true);
    pages_->setCurrentIndex(join ? 1 : 0);
    setError(std::nullopt);
    retranslate();
    (join ? code_ : name_)->setFocus();
}

void CreateOrJoinServerDialog::setIcon(QByteArray bytes, QString fileName) {
    if (bytes.isEmpty()) return;
    iconBytes_ = std::move(bytes);
    iconFileName_ = std::move(fileName);
    paintIcon();
}

void CreateOrJoinServerDialog::paintIcon() {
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
    p.fillPath(circle, QColor::fromRgba(context_.theme.tokens().accent));
    QImage picture;
    if (iconBytes_) picture.loadFromData(*iconBytes_);
    if (!picture.isNull()) {
        p.setClipPath(circle);
        const QImage scaled =
            picture.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QSizeF want = QSizeF(side, side) * dpr;
        p.drawImage(QRectF(0, 0, side, side), scaled,
                    QRectF((scaled.width() - want.width()) / 2, (scaled.height() - want.height()) / 2, want.width(),
                           want.height()));
    } else {
        p.drawPixmap(QPointF((side - 28) / 2.0, (side - 28) / 2.0),
                     MaterialIcon::pixmap(icons::photoCamera, Qt::white, 28, dpr));
    }
    p.end();
    icon_->setIcon(QIcon(pm));
}

void CreateOrJoinServerDialog::setBusy(bool busy) {
    busy_ = busy;
    primary_->setEnabled(!busy);
    spinner_->move((primary_->width() - spinner_->width()) / 2, (primary_->height() - spinner_->height()) / 2);
    spinner_->setVisible(busy);
    retranslate();
}

void CreateOrJoinServerDialog::setError(std::optional<QString> error) {
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

void CreateOrJoinServerDialog::onSubmit() {
    detach(_submit());
}

void CreateOrJoinServerDialog::onPickIcon() {
    detach(_pickIcon());
}

QCoro::Task<> CreateOrJoinServerDialog::_pickIcon() {
    QPointer self(this);
    const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                 QStringLiteral("webp"), QStringLiteral("gif")};
    auto picking = FilePicker::instance().pick(this, extensions);
    std::optional<PickedFile> file = co_await picking;
    if (self && file) self->setIcon(std::move(file->bytes), std::move(file->name));
}

QCoro::Task<> CreateOrJoinServerDialog::_submit() {
    // Enter in an input reaches here while a request runs; a second create would make a second server.
    if (busy_) co_return;
    const L* texts = L::of(this);
    if (!texts) co_return;
    QPointer self(this);
    ApiClient& api = context_.state.api;
    const bool join = joinMode_;
    const QString input = (join ? code_ : name_)->text().trimmed();
    if (input.isEmpty()) {
        setError(join ? texts->serverDialogCodeMissing() : texts->serverDialogNameMissing());
        co_return;
    }
    // Cancel may destroy the dialog during any await below: what the requests need is copied here, and nothing of
    // the dialog is touched until `self` says it is still there.
    const std::optional<QByteArray> iconBytes = iconBytes_;
    const QString iconFileName = iconFileName_.value_or(QString());
    setBusy(true);
    setError(std::nullopt);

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
    if (!self) co_return;
    self->setBusy(false);
    if (serverId) {
        OverlayHost::close(self, *serverId);
        co_return;
    }
    const L* now = L::of(self);
    if (now) self->setError(join ? now->serverDialogJoinFailed() : now->serverDialogCreateFailed());
}
