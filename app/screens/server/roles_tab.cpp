/*
 * Shows the server's roles as a list on the left and an editor for the selected role on the right.
 * `RolesTab::_sync` rebuilds the rows from the app state's roles, without the one named
 * `kEveryone`, keeping one row per role id and highlighting the selection. Selecting a different
 * id replaces the editor. `RoleEditor` holds a role's name, colour and one box per entry of
 * `rolePermissionTable`, all of them inert for non-owners. Save sends `saveBody` and reloads the
 * roles. Delete reloads and then calls back to the tab, which clears the selection. "New role"
 * creates a role through the API, reloads and selects it. `_split` lays out the list column and
 * the divider for the current width.
 */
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
#include "widgets/elided_check_box.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/form_dialog.h"
#include "widgets/keyed_rows.h"
#include "widgets/material_icon.h"
#include "widgets/page_wheel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The permission labels in table order, in the active language.
std::array<QString, 7> _permLabels(const L& l) {
    // `_boxes` is filled at index `std::size_t(e.permission)` but labelled by position in
    // `retranslate`, so this order must follow those permission values.
    return {l.rolesPermManageChannels(), l.rolesPermManageRoles(),    l.rolesPermKickMembers(),
            l.rolesPermBanMembers(),     l.rolesPermManageMessages(), l.rolesPermMentionEveryone(),
            l.rolesPermAdministrator()};
}

// The diameter of the colour dot. The row's left margin of 12 + 12 + 10 = 34 puts the name 10 px
// to the right of the dot, which is painted at x = 12.
constexpr int kRoleDot = 12;

// Swallows the input events of the widgets it filters.
class PointerBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes the listed pointer and key events. Paint, focus, hover and the rest
    // pass through, so the field still draws normally.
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

RoleRow::RoleRow(const ServerRole& role, QWidget* parent) : SelectableTile(parent), _role(role) {
    setAttribute(Qt::WA_StyledBackground);
    setMinimumHeight(36);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12 + kRoleDot + 10, 6, 8, 6);
    // A long name is cut with an ellipsis inside the list's column rather than running under its edge.
    _name = new ElidedLabel(role.name, this);
    layout->addWidget(_name, 1);
}

void RoleRow::setRole(const ServerRole& role) {
    _role = role;
    _name->setText(role.name);
    // Repaints so the dot takes the new role's colour.
    update();
}

void RoleRow::setSelected(bool selected, const QColor& highlight) {
    // The colour is stored before the base call, so any restyle that follows from it reads the
    // current highlight.
    _highlight = highlight;
    SelectableTile::setSelected(selected);
}

void RoleRow::_showSelected() {
    setProperty("selected", isSelected());
    // An empty style sheet clears the background, so deselecting fully undoes the highlight.
    setStyleSheet(isSelected()
                      ? QStringLiteral("RoleRow { background: %1; border-radius: 6px; }").arg(_highlight.name())
                      : QString());
}

QColor RoleRow::dotColor() const {
    return role_color::listDot(_role.color);
}
QString RoleRow::name() const {
    return _name->text();
}

void RoleRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    // The dot is centred vertically: at the minimum height of 36 it spans y = 12 to 24.
    p.drawEllipse(QRectF(12, (height() - kRoleDot) / 2.0, kRoleDot, kRoleDot));
}

// ---------------------------------------------------------------- the editor

RoleEditor::RoleEditor(AppContext& context, ServerModel server, ServerRole role, bool isOwner,
                       std::function<void()> onDeleted, QWidget* parent)
    : LocalisedWidget(context.locale, parent),
      _context(context),
      _server(std::move(server)),
      _role(std::move(role)),
      _isOwner(isOwner),
      _onDeleted(std::move(onDeleted)),
      _color(role_color::editorStart(_role.color)) {
    setObjectName(QStringLiteral("RoleEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 24);
    layout->setSpacing(8);

    _nameCaption = server_style::caption(this);
    layout->addWidget(_nameCaption);
    _name = new QLineEdit(_role.name, this);
    // A name longer than the field shows its start, not its end.
    _name->setCursorPosition(0);
    _name->setObjectName(QStringLiteral("roleName"));
    _name->setMaximumWidth(480);
    // Non-owners see the name but cannot edit it. The permission boxes below are disabled the same
    // way.
    _name->setEnabled(_isOwner);
    layout->addWidget(_name);

    layout->addSpacing(8);
    _colorField = new ColorPickerField(QString(), _color, [this](QColor chosen) {
        _color = chosen;
        // The flag tells `saveBody` to encode the chosen colour. Without it, the stored value goes
        // back unchanged.
        _colorChanged = true;
        _colorField->setValue(chosen);
    });
    _colorField->setObjectName(QStringLiteral("roleColor"));
    _colorField->setParent(this);
    // For non-owners, one blocker parented to the field is installed on the field and on every
    // child it has at this point. The children also lose keyboard focus.
    if (!_isOwner) {
        // Shown but not reactive: the field and its parts never see a pointer or key event.
        auto* blocker = new PointerBlocker(_colorField);
        _colorField->installEventFilter(blocker);
        for (QWidget* child : _colorField->findChildren<QWidget*>()) {
            child->installEventFilter(blocker);
            child->setFocusPolicy(Qt::NoFocus);
        }
    }
    layout->addWidget(_colorField);

    layout->addSpacing(8);
    _permissionsCaption = server_style::caption(this);
    layout->addWidget(_permissionsCaption);
    // The held permissions are read once from the stored value. The boxes start from them and are
    // not updated by later reloads.
    const std::vector<RolePermission> held = rolePermissionsIn(_role.permissions);
    for (const RolePermissionEntry& e : rolePermissionTable()) {
        // In a narrow window a long label ends in an ellipsis rather than push the editor wider or run under its edge.
        auto* box = new ElidedCheckBox(this);
        box->setObjectName(QString::fromLatin1(e.name));
        box->setChecked(std::find(held.begin(), held.end(), e.permission) != held.end());
        box->setEnabled(_isOwner);
        // `_boxes` is indexed by permission value, not by position in the table.
        _boxes[std::size_t(e.permission)] = box;
        layout->addWidget(box);
    }

    // The save and delete buttons exist only for owners. Otherwise they stay null, which
    // `retranslate` checks.
    if (_isOwner) {
        layout->addSpacing(8);
        // The two buttons stand side by side where there is room and one under the other in a narrow window.
        auto* actionRow = new QWidget(this);
        auto* actions = new FlowLayout(actionRow, 8);
        _saveButton = new QPushButton(this);
        _saveButton->setObjectName(QStringLiteral("saveRole"));
        _saveButton->setCursor(Qt::PointingHandCursor);
        _deleteButton = new QPushButton(this);
        _deleteButton->setObjectName(QStringLiteral("deleteRole"));
        _deleteButton->setCursor(Qt::PointingHandCursor);
        _deleteButton->setIcon(MaterialIcon::icon(icons::delete_, _context.theme.colours().error, 18));
        server_style::makeDangerOutlined(_deleteButton);
        actions->addWidget(_saveButton);
        actions->addWidget(_deleteButton);
        layout->addWidget(actionRow);
        connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });
        connect(_deleteButton, &QPushButton::clicked, this, [this] { detach(_delete()); });
    }
    layout->addStretch(1);
    retranslateNow();
}

void RoleEditor::retranslate(const L& l) {
    _nameCaption->setText(l.rolesRoleName());
    _colorField->setLabel(l.rolesRoleColor());
    _permissionsCaption->setText(l.rolesPermissions());
    const auto labels = _permLabels(l);
    for (std::size_t i = 0; i < _boxes.size(); ++i) _boxes[i]->setText(labels[i]);
    if (_saveButton) _saveButton->setText(l.rolesSaveRole());
    if (_deleteButton) _deleteButton->setText(l.rolesDeleteRole());
}

// Lists the ticked permissions in table order. Nothing is read from the stored value here.
std::vector<RolePermission> RoleEditor::permissions() const {
    std::vector<RolePermission> out;
    for (const RolePermissionEntry& e : rolePermissionTable())
        if (_boxes[std::size_t(e.permission)]->isChecked()) out.push_back(e.permission);
    return out;
}

QString RoleEditor::_permissionsBigInt() const {
    // The stored permissions and the ticked list are combined by `rolePermissionsToSave`. The
    // result is sent as decimal text, not as a JSON number.
    return rolePermissionsToSave(_role.permissions, permissions()).toDecimal();
}

Json RoleEditor::saveBody() const {
    // An untouched colour goes back as it was stored: 0 stays "no colour", a value without alpha keeps its form.
    const std::int64_t color = _colorChanged ? std::int64_t(colorToDbInt(_color)) : _role.color;
    // The name is trimmed before sending.
    return Json{{"name", _name->text().trimmed().toStdString()},
                {"color", color},
                {"permissions", _permissionsBigInt().toStdString()}};
}

QCoro::Task<> RoleEditor::_save() {
    QPointer self(this);
    AppState& state = _context.state;
    auto update = state.api.updateRole(_server.id, _role.id, saveBody());
    co_await update;
    auto reload = state.refreshRoles(_server.id);
    co_await reload;
    // `_showEditor` hides an editor before scheduling its deletion. So this check skips the
    // message both for an editor already deleted and for one replaced while the requests were
    // pending.
    if (!self || self->isHidden()) co_return;
    BottomMessage::show(this, texts().rolesRoleSaved(), BottomMessage::kDefaultDuration, state.clock());
}

QCoro::Task<> RoleEditor::_delete() {
    QPointer self(this);
    AppState& state = _context.state;
    auto removal = state.api.deleteRole(_server.id, _role.id);
    co_await removal;
    auto reload = state.refreshRoles(_server.id);
    co_await reload;
    // Same guard as in `_save`: a replaced or deleted editor does not call back into the tab.
    if (!self || self->isHidden()) co_return;
    // The tab replaces this editor from here; it is deleted later, once this call has returned.
    if (_onDeleted) _onDeleted();
}

// ---------------------------------------------------------------- the tab

RolesTab::RolesTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent)
    : LocalisedWidget(context.locale, parent), _context(context), _server(std::move(server)), _isOwner(isOwner) {
    setObjectName(QStringLiteral("RolesTab"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(8, 8, 8, 8);
    auto* scroll = new QScrollArea(left);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listHolder = new QWidget(scroll);
    _list = new QVBoxLayout(listHolder);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(2);
    _list->addStretch(1);
    scroll->setWidget(listHolder);
    scroll->viewport()->setAutoFillBackground(false);
    listHolder->setAutoFillBackground(false);
    leftLayout->addWidget(scroll, 1);
    if (_isOwner) {
        _newRole = new QPushButton(left);
        _newRole->setObjectName(QStringLiteral("newRole"));
        _newRole->setCursor(Qt::PointingHandCursor);
        // A filled button: its icon in the colour of its words.
        _newRole->setIcon(MaterialIcon::icon(icons::add, _context.theme.colours().onAccent, 18));
        leftLayout->addWidget(_newRole);
        connect(_newRole, &QPushButton::clicked, this, [this] { detach(_createRole()); });
    }
    row->addWidget(left);
    // The divider starts in the theme's background3 colour. `_sync` reapplies that colour on each
    // theme change.
    _divider = server_style::divider(Qt::Vertical, QColor::fromRgba(_context.theme.tokens().background3), this);
    row->addWidget(_divider);
    // `_split` gets the row and both left-hand parts so that `_arrange` and `minimumSizeHint` can
    // size them from the width alone.
    _split.setParts(row, left, _divider);

    auto* rightHolder = new QScrollArea(this);
    _rightHolder = rightHolder;
    page_wheel::scrollsPage(rightHolder);
    // The editor fits the width it is given and scrolls only up and down.
    rightHolder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rightHolder->setFrameShape(QFrame::NoFrame);
    rightHolder->setWidgetResizable(true);
    auto* right = new QWidget(rightHolder);
    _right = new QVBoxLayout(right);
    _right->setContentsMargins(0, 0, 0, 0);
    _hint = form_dialog::plainLabel(QString(), right);
    _hint->setObjectName(QStringLiteral("selectHint"));
    _hint->setProperty("muted", true);
    _hint->setAlignment(Qt::AlignCenter);
    // The hint takes the stretch so that it sits centred in the empty right pane.
    _right->addWidget(_hint, 1);
    rightHolder->setWidget(right);
    rightHolder->viewport()->setAutoFillBackground(false);
    right->setAutoFillBackground(false);
    row->addWidget(rightHolder, 1);

    // Only role changes resync this tab. Member changes do not affect it.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(Change::Roles)) _sync();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &RolesTab::_sync);
    _sync();
    retranslateNow();
    // Arranged once at build time. After that, every `resizeEvent` re-arranges.
    _arrange();
}

void RolesTab::resizeEvent(QResizeEvent* event) {
    LocalisedWidget::resizeEvent(event);
    _arrange();
}

QSize RolesTab::minimumSizeHint() const {
    // Built from the layout's own hint and the width the editor's scroll area asks for.
    return _split.minimumSize(LocalisedWidget::minimumSizeHint(), _rightHolder->minimumSizeHint().width());
}

void RolesTab::_arrange() {
    _split.arrange(width());
}

void RolesTab::retranslate(const L& l) {
    if (_newRole) _newRole->setText(l.rolesNewRole());
    _hint->setText(l.rolesSelectHint());
}

std::vector<RoleRow*> RolesTab::rows() const {
    return _rows;
}

void RolesTab::_sync() {
    std::vector<ServerRole> roles;
    const auto& byServer = _context.state.rolesByServer;
    if (auto it = byServer.find(_server.id); it != byServer.end()) {
        for (const ServerRole& r : it->second)
            if (r.name != kEveryone) roles.push_back(r);
    }
    const QColor highlight = QColor::fromRgba(_context.theme.tokens().background3);
    for (const ServerRole& role : roles) {
        bool made = false;
        // `made` records whether the factory ran, so only a reused row needs `setRole`; a fresh
        // row is already built from `role`.
        RoleRow* row = _keyed.take(role.id, [&] {
            made = true;
            auto* fresh = new RoleRow(role, _list->parentWidget());
            connect(fresh, &RoleRow::tapped, this, [this, fresh] { selectRole(fresh->role()); });
            return fresh;
        });
        if (!made) row->setRole(role);
        // Selection is matched by id, so the selected row stays highlighted after a reload even if
        // its name or colour changed.
        row->setSelected(_selected && _selected->id == role.id, highlight);
    }
    _rows = _keyed.finish();
    // The rows go in list order before the closing stretch.
    placeInOrder(_list, _rows);
    QPalette p = _divider->palette();
    p.setColor(QPalette::Window, highlight);
    _divider->setPalette(p);
}

void RolesTab::selectRole(const ServerRole& role) {
    const bool same = _selected && _selected->id == role.id;
    // The stored role is replaced even for the same id, so it holds the latest data. The editor is
    // rebuilt only when the id differs, so tapping the selected row again keeps any unsaved edits.
    _selected = role;
    if (!same) _showEditor();
    _sync();
}

void RolesTab::_showEditor() {
    if (_editor) {
        // The old editor is hidden before `deleteLater` so that its pending `_save` or `_delete`
        // sees it as hidden. `deleteLater` also lets this run from the editor's own delete
        // callback.
        _editor->hide();
        _editor->deleteLater();
        _editor = nullptr;
    }
    _hint->setVisible(!_selected);
    if (!_selected) return;
    // The callback clears the selection, drops this editor and resyncs so that no row stays
    // highlighted.
    _editor = new RoleEditor(_context, _server, *_selected, _isOwner, [this] {
        _selected.reset();
        _showEditor();
        _sync();
    });
    // The editor is parented to the right pane's widget, the same parent the hint has.
    _editor->setParent(_hint->parentWidget());
    _right->addWidget(_editor, 1);
    _editor->show();
}

QCoro::Task<> RolesTab::_createRole() {
    QPointer self(this);
    AppState& state = _context.state;
    const QString serverId = _server.id;
    auto creation = state.api.createRole(serverId);
    ApiResponse reply = co_await creation;
    // The roles are reloaded before selecting, so the new role's row can exist when `selectRole`
    // calls `_sync`.
    auto reload = state.refreshRoles(serverId);
    co_await reload;
    if (!self) co_return;
    // The role to select is built from the create reply's body, not looked up in the reloaded
    // list.
    selectRole(ServerRole::fromJson(reply.body));
}
