#pragma once
// The Roles tab of the server settings page: the server's roles (without "@everyone") and the editor of the selected
// one. The owner creates, saves and deletes roles; anyone else reads them.

#include "models/role_permissions.h"
#include "models/server_model.h"
#include "models/server_role.h"
#include "screens/settings/localised_widget.h"
#include "widgets/keyed_rows.h"

#include <qcoro/qcorotask.h>

#include <QColor>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class ColorPickerField;
class ElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
struct AppContext;

// One role as the list shows it: a dot in its colour and its name. Updated in place on reloads.
class RoleRow : public QWidget {
    Q_OBJECT
public:
    explicit RoleRow(const ServerRole& role, QWidget* parent = nullptr);
    void setRole(const ServerRole& role);
    void setSelected(bool selected, const QColor& highlight);
    const ServerRole& role() const { return role_; }
    QColor dotColor() const;
    QString name() const;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ServerRole role_;
    ElidedLabel* name_;
};

class RoleEditor : public LocalisedWidget {
    Q_OBJECT
public:
    RoleEditor(AppContext& context, ServerModel server, ServerRole role, bool isOwner, std::function<void()> onDeleted,
               QWidget* parent = nullptr);

    const ServerRole& role() const { return role_; }
    QColor color() const { return color_; }
    bool colorChanged() const { return colorChanged_; }
    // The ticked permissions, in table order.
    std::vector<RolePermission> permissions() const;

    // The decimal text that a save sends: the ticked bits, with every bit from 7 up that the role held kept.
    QString _permissionsBigInt() const;
    // The body of a save: "name", "color" (the stored value unless the owner picked a colour) and "permissions".
    Json saveBody() const;
    QCoro::Task<> _save();

    QLineEdit* nameField() const { return name_; }
    ColorPickerField* colorField() const { return colorField_; }
    QCheckBox* permissionBox(RolePermission permission) const { return boxes_[std::size_t(permission)]; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _delete();

    AppContext& context_;
    const ServerModel server_;
    const ServerRole role_;
    const bool isOwner_;
    std::function<void()> onDeleted_;
    QColor color_;
    bool colorChanged_ = false;

    QLabel* nameCaption_;
    QLineEdit* name_;
    ColorPickerField* colorField_;
    QLabel* permissionsCaption_;
    std::array<QCheckBox*, 7> boxes_{};
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
};

class RolesTab : public LocalisedWidget {
    Q_OBJECT
public:
    static constexpr int kListWidth = 220;
    static inline const QString kEveryone = QStringLiteral("@everyone");

    RolesTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent = nullptr);

    const std::optional<ServerRole>& selectedRole() const { return selected_; }
    void selectRole(const ServerRole& role);

    // The listed rows, in list order.
    std::vector<RoleRow*> rows() const;
    RoleEditor* editor() const { return editor_; }
    QPushButton* newRoleButton() const { return newRole_; }
    QLabel* hint() const { return hint_; }

protected:
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _createRole();
    void sync();
    void showEditor();

    AppContext& context_;
    const ServerModel server_;
    const bool isOwner_;
    std::optional<ServerRole> selected_;

    QVBoxLayout* list_;
    KeyedRows<RoleRow> keyed_;
    // In list order.
    std::vector<RoleRow*> rows_;
    QPushButton* newRole_ = nullptr;
    QWidget* divider_;
    QVBoxLayout* right_;
    QLabel* hint_;
    RoleEditor* editor_ = nullptr;
};
