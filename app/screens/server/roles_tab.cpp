#include "screens/server/roles_tab.h"

#include "core/async.h"
#include "l10n/l.h"
#include "models/color_codec.h"
#include "models/role_color.h"
#include "screens/app_context.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/color_picker_field.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/keyed_rows.h"
#include "widgets/material_icon.h"
#include "widgets/page_wheel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The permission labels in table order, in the active language.
std::array<QString, 7> _permLabels(const L& l) {
    return {l.rolesPermManageChannels(), l.rolesPermManageRoles(),    l.rolesPermKickMembers(),
            l.rolesPermBanMembers(),     l.rolesPermManageMessages(), l.rolesPermMentionEveryone(),
            l.rolesPermAdministrator()};
}

constexpr int kRoleDot = 12;

// Swallows the input events of the widgets it filters.
class PointerBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

// ---------------------------------------------------------------- the list row

RoleRow::RoleRow(const ServerRole& role, QWidget* parent) : QWidget(parent), role_(role) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    setMinimumHeight(36);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12 + kRoleDot + 10, 6, 8, 6);
    // A long name is cut with an ellipsis inside the list's column rather than running under its edge.
    name_ = new ElidedLabel(role.name, this);
    layout->addWidget(name_, 1);
}

void RoleRow::setRole(const ServerRole& role) {
    role_ = role;
    name_->setText(role.name);
    update();
}

void RoleRow::setSelected(bool selected, const QColor& highlight) {
    setProperty("selected", selected);
    setStyleSheet(selected ? QStringLiteral("RoleRow { background: %1; border-radius: 6px; }").arg(highlight.name())
                           : QString());
}

QColor RoleRow::dotColor() const {
    return role_color::listDot(role_.color);
}
QString RoleRow::name() const {
    return name_->text();
}

void RoleRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(12, (height() - kRoleDot) / 2.0, kRoleDot, kRoleDot));
}

void RoleRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}

// ---------------------------------------------------------------- the editor

RoleEditor::RoleEditor(AppContext& context, ServerModel server, ServerRole role, bool isOwner,
                       std::function<void()> onDeleted, QWidget* parent)
    : LocalisedWidget(context.locale, parent),
      context_(context),
      server_(std::move(server)),
      role_(std::move(role)),
      isOwner_(isOwner),
      onDeleted_(std::move(onDeleted)),
      color_(role_color::editorStart(role_.color)) {
    setObjectName(QStringLiteral("RoleEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 24);
    layout->setSpacing(8);

    nameCaption_ = server_style::caption(this);
    layout->addWidget(nameCaption_);
    name_ = new QLineEdit(role_.name, this);
    // A name longer than the field shows its start, not its end.
    name_->setCursorPosition(0);
    name_->setObjectName(QStringLiteral("roleName"));
    name_->setMaximumWidth(480);
    name_->setEnabled(isOwner_);
    layout->addWidget(name_);

    layout->addSpacing(8);
    colorField_ = new ColorPickerField(QString(), color_, [this](QColor chosen) {
        color_ = chosen;
        colorChanged_ = true;
        colorField_->setValue(chosen);
    });
    colorField_->setObjectName(QStringLiteral("roleColor"));
    colorField_->setParent(this);
    if (!isOwner_) {
        // Shown but not reactive: the field and its parts never see a pointer or key event.
        auto* blocker = new PointerBlocker(colorField_);
        colorField_->installEventFilter(blocker);
        for (QWidget* child : colorField_->findChildren<QWidget*>()) {
            child->installEventFilter(blocker);
            child->setFocusPolicy(Qt::NoFocus);
        }
    }
    layout->addWidget(colorField_);

    layout->addSpacing(8);
    permissionsCaption_ = server_style::caption(this);
    layout->addWidget(permissionsCaption_);
    const std::vector<RolePermission> held = rolePermissionsIn(role_.permissions);
    for (const RolePermissionEntry& e : rolePermissionTable()) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(e.name));
        box->setChecked(std::find(held.begin(), held.end(), e.permission) != held.end());
        box->setEnabled(isOwner_);
        // In a narrow window the longest caption gives up its last letters rather than push the editor wider.
        box->setMinimumWidth(1);
        boxes_[std::size_t(e.permission)] = box;
        layout->addWidget(box);
    }

    if (isOwner_) {
        layout->addSpacing(8);
        // The two buttons stand side by side where there is room and one under the other in a narrow window.
        auto* actionRow = new QWidget(this);
        auto* actions = new FlowLayout(actionRow, 8);
        save_ = new QPushButton(this);
        save_->setObjectName(QStringLiteral("saveRole"));
        save_->setCursor(Qt::PointingHandCursor);
        delete_ = new QPushButton(this);
        delete_->setObjectName(QStringLiteral("deleteRole"));
        delete_->setCursor(Qt::PointingHandCursor);
        delete_->setIcon(MaterialIcon::icon(icons::delete_, server_style::kDanger, 18));
        server_style::makeDangerOutlined(delete_);
        actions->addWidget(save_);
        actions->addWidget(delete_);
        layout->addWidget(actionRow);
        connect(save_, &QPushButton::clicked, this, [this] { detach(_save()); });
        connect(delete_, &QPushButton::clicked, this, [this] { detach(_delete()); });
    }
    layout->addStretch(1);
    retranslateNow();
}

void RoleEditor::retranslate(const L& l) {
    nameCaption_->setText(l.rolesRoleName());
    colorField_->setLabel(l.rolesRoleColor());
    permissionsCaption_->setText(l.rolesPermissions());
    const auto labels = _permLabels(l);
    for (std::size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->setText(labels[i]);
    if (save_) save_->setText(l.rolesSaveRole());
    if (delete_) delete_->setText(l.rolesDeleteRole());
}

std::vector<RolePermission> RoleEditor::permissions() const {
    std::vector<RolePermission> out;
    for (const RolePermissionEntry& e : rolePermissionTable())
        if (boxes_[std::size_t(e.permission)]->isChecked()) out.push_back(e.permission);
    return out;
}

QString RoleEditor::_permissionsBigInt() const {
    return rolePermissionsToSave(role_.permissions, permissions()).toDecimal();
}

Json RoleEditor::saveBody() const {
    // An untouched colour goes back as it was stored: 0 stays "no colour", a value without alpha keeps its form.
    const std::int64_t color = colorChanged_ ? std::int64_t(colorToDbInt(color_)) : role_.color;
    return Json{{"name", name_->text().trimmed().toStdString()},
                {"color", color},
                {"permissions", _permissionsBigInt().toStdString()}};
}

QCoro::Task<> RoleEditor::_save() {
    QPointer self(this);
    AppState& state = context_.state;
    auto update = state.api.updateRole(server_.id, role_.id, saveBody());
    co_await update;
    auto reload = state.refreshRoles(server_.id);
    co_await reload;
    if (!self || self->isHidden()) co_return;
    BottomMessage::show(this, texts().rolesRoleSaved(), BottomMessage::kDefaultDuration, state.clock());
}

QCoro::Task<> RoleEditor::_delete() {
    QPointer self(this);
    AppState& state = context_.state;
    auto removal = state.api.deleteRole(server_.id, role_.id);
    co_await removal;
    auto reload = state.refreshRoles(server_.id);
    co_await reload;
    if (!self || self->isHidden()) co_return;
    // The tab replaces this editor from here; it is deleted later, once this call has returned.
    if (onDeleted_) onDeleted_();
}

// ---------------------------------------------------------------- the tab

RolesTab::RolesTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent)
    : LocalisedWidget(context.locale, parent), context_(context), server_(std::move(server)), isOwner_(isOwner) {
    setObjectName(QStringLiteral("RolesTab"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    left->setFixedWidth(kListWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(8, 8, 8, 8);
    auto* scroll = new QScrollArea(left);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listHolder = new QWidget(scroll);
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    list_->addStretch(1);
    scroll->setWidget(listHolder);
    scroll->viewport()->setAutoFillBackground(false);
    listHolder->setAutoFillBackground(false);
    leftLayout->addWidget(scroll, 1);
    if (isOwner_) {
        newRole_ = new QPushButton(left);
        newRole_->setObjectName(QStringLiteral("newRole"));
        newRole_->setCursor(Qt::PointingHandCursor);
        newRole_->setIcon(MaterialIcon::icon(icons::add, QColor::fromRgba(context_.theme.tokens().textPrimary), 18));
        leftLayout->addWidget(newRole_);
        connect(newRole_, &QPushButton::clicked, this, [this] { detach(_createRole()); });
    }
    row->addWidget(left);
    divider_ = server_style::divider(Qt::Vertical, QColor::fromRgba(context_.theme.tokens().background3), this);
    row->addWidget(divider_);

    auto* rightHolder = new QScrollArea(this);
    page_wheel::scrollsPage(rightHolder);
    // The editor fits the width it is given and scrolls only up and down.
    rightHolder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rightHolder->setFrameShape(QFrame::NoFrame);
    rightHolder->setWidgetResizable(true);
    auto* right = new QWidget(rightHolder);
    right_ = new QVBoxLayout(right);
    right_->setContentsMargins(0, 0, 0, 0);
    hint_ = server_style::plainLabel(QString(), right);
    hint_->setObjectName(QStringLiteral("selectHint"));
    hint_->setProperty("muted", true);
    hint_->setAlignment(Qt::AlignCenter);
    right_->addWidget(hint_, 1);
    rightHolder->setWidget(right);
    rightHolder->viewport()->setAutoFillBackground(false);
    right->setAutoFillBackground(false);
    row->addWidget(rightHolder, 1);

    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(Change::Roles)) sync();
    });
    connect(&context_.theme, &ChangeNotifier::changed, this, &RolesTab::sync);
    sync();
    retranslateNow();
}

void RolesTab::retranslate(const L& l) {
    if (newRole_) newRole_->setText(l.rolesNewRole());
    hint_->setText(l.rolesSelectHint());
}

std::vector<RoleRow*> RolesTab::rows() const {
    return rows_;
}

void RolesTab::sync() {
    std::vector<ServerRole> roles;
    const auto& byServer = context_.state.rolesByServer;
    if (auto it = byServer.find(server_.id); it != byServer.end()) {
        for (const ServerRole& r : it->second)
            if (r.name != kEveryone) roles.push_back(r);
    }
    const QColor highlight = QColor::fromRgba(context_.theme.tokens().background3);
    for (const ServerRole& role : roles) {
        bool made = false;
        RoleRow* row = keyed_.take(role.id, [&] {
            made = true;
            auto* fresh = new RoleRow(role, list_->parentWidget());
            connect(fresh, &RoleRow::tapped, this, [this, fresh] { selectRole(fresh->role()); });
            return fresh;
        });
        if (!made) row->setRole(role);
        row->setSelected(selected_ && selected_->id == role.id, highlight);
    }
    rows_ = keyed_.finish();
    // The rows go in list order before the closing stretch.
    placeInOrder(list_, rows_);
    QPalette p = divider_->palette();
    p.setColor(QPalette::Window, highlight);
    divider_->setPalette(p);
}

void RolesTab::selectRole(const ServerRole& role) {
    const bool same = selected_ && selected_->id == role.id;
    selected_ = role;
    if (!same) showEditor();
    sync();
}

void RolesTab::showEditor() {
    if (editor_) {
        editor_->hide();
        editor_->deleteLater();
        editor_ = nullptr;
    }
    hint_->setVisible(!selected_);
    if (!selected_) return;
    editor_ = new RoleEditor(context_, server_, *selected_, isOwner_, [this] {
        selected_.reset();
        showEditor();
        sync();
    });
    editor_->setParent(hint_->parentWidget());
    right_->addWidget(editor_, 1);
    editor_->show();
}

QCoro::Task<> RolesTab::_createRole() {
    QPointer self(this);
    AppState& state = context_.state;
    const QString serverId = server_.id;
    auto creation = state.api.createRole(serverId);
    ApiResponse reply = co_await creation;
    auto reload = state.refreshRoles(serverId);
    co_await reload;
    if (!self) co_return;
    selectRole(ServerRole::fromJson(reply.body));
}
