#pragma once
// The Roles tab of the server settings page: the server's roles (without "@everyone") and the editor of the selected
// one. The owner creates, saves and deletes roles; anyone else reads them.

#include "models/role_permissions.h"
#include "models/server_model.h"
#include "models/server_role.h"
#include "widgets/keyed_rows.h"
#include "widgets/localised_widget.h"
#include "widgets/selectable_tile.h"
#include "widgets/stacking_split.h"

#include <qcoro/qcorotask.h>

#include <QColor>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class ColorPickerField;
class ElidedLabel;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
struct AppContext;

// One role as the list shows it: a dot in its colour and its name. Updated in place on reloads.
class RoleRow : public SelectableTile {
    Q_OBJECT
public:
    explicit RoleRow(const ServerRole& role, QWidget* parent = nullptr);
    void setRole(const ServerRole& role);
    void setSelected(bool selected, const QColor& highlight);
    const ServerRole& role() const { return _role; }
    QColor dotColor() const;
    QString name() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void _showSelected() override;

private:
    ServerRole _role;
    ElidedLabel* _name;
    QColor _highlight;
};

class RoleEditor : public LocalisedWidget {
    Q_OBJECT
public:
    RoleEditor(AppContext& context, ServerModel server, ServerRole role, bool isOwner, std::function<void()> onDeleted,
               QWidget* parent = nullptr);

    const ServerRole& role() const { return _role; }
    QColor color() const { return _color; }
    bool colorChanged() const { return _colorChanged; }
    // The ticked permissions, in table order.
    std::vector<RolePermission> permissions() const;

    // The decimal text that a save sends: the ticked bits, with every bit from 7 up that the role held kept.
    QString _permissionsBigInt() const;
    // The body of a save: "name", "color" (the stored value unless the owner picked a colour) and "permissions".
    Json saveBody() const;
    QCoro::Task<> _save();

    QLineEdit* nameField() const { return _name; }
    ColorPickerField* colorField() const { return _colorField; }
    QCheckBox* permissionBox(RolePermission permission) const { return _boxes[std::size_t(permission)]; }
    QPushButton* saveButton() const { return _saveButton; }
    QPushButton* deleteButton() const { return _deleteButton; }

protected:
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _delete();

    AppContext& _context;
    const ServerModel _server;
    const ServerRole _role;
    const bool _isOwner;
    std::function<void()> _onDeleted;
    QColor _color;
    bool _colorChanged = false;

    QLabel* _nameCaption;
    QLineEdit* _name;
    ColorPickerField* _colorField;
    QLabel* _permissionsCaption;
    std::array<QCheckBox*, 7> _boxes{};
    QPushButton* _saveButton = nullptr;
    QPushButton* _deleteButton = nullptr;
};

class RolesTab : public LocalisedWidget {
    Q_OBJECT
public:
    static constexpr int kListWidth = 220;
    // Below this width the list stands over the editor, at most kStackedListHeight high, and the editor has the
    // whole width.
    static constexpr int kStackBelow = 560;
    static constexpr int kStackedListHeight = 168;
    static inline const QString kEveryone = QStringLiteral("@everyone");

    RolesTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent = nullptr);

    const std::optional<ServerRole>& selectedRole() const { return _selected; }
    void selectRole(const ServerRole& role);

    // The listed rows, in list order.
    std::vector<RoleRow*> rows() const;
    RoleEditor* editor() const { return _editor; }
    QPushButton* newRoleButton() const { return _newRole; }
    QLabel* hint() const { return _hint; }
    bool isStacked() const { return _split.stacked(); }
    // What the stacked arrangement needs, also while side by side: the window may shrink that far in one step, and
    // the tab stacks on the way.
    QSize minimumSizeHint() const override;

protected:
    void retranslate(const L& l) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _createRole();
    void _sync();
    void _showEditor();
    void _arrange();

    AppContext& _context;
    const ServerModel _server;
    const bool _isOwner;
    std::optional<ServerRole> _selected;

    StackingSplit _split{kStackBelow, kListWidth, kStackedListHeight};
    QWidget* _rightHolder;
    QVBoxLayout* _list;
    KeyedRows<RoleRow> _keyed;
    // In list order.
    std::vector<RoleRow*> _rows;
    QPushButton* _newRole = nullptr;
    QWidget* _divider;
    QVBoxLayout* _right;
    QLabel* _hint;
    RoleEditor* _editor = nullptr;
};
