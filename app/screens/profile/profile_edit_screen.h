#pragma once
// The page on which the signed-in user edits the own profile, with a live preview of the card. Every edit stays on
// the page until "Save changes" sends all editable fields at once; a picture upload is its own request and runs at
// once. The page closes itself after a successful save.

#include "models/app_user.h"
#include "screens/page_frame.h"

#include <QColor>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class ButtonSpinner;
class ColorPickerField;
class ProfileCard;
class Timer;
class TypedLimit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class UserAvatar;
struct AppContext;

class ProfileEditScreen : public PageFrame {
    Q_OBJECT
public:
    static constexpr QRgb kDefaultColor = 0xFF5865F2;
    static constexpr int kWideAbove = 760;
    static constexpr int kDisplayNameMax = 32, kPronounsMax = 40, kBioMax = 190, kStatusMax = 128;
    // How long the picture address must rest before the avatar and the preview fetch it.
    static constexpr std::chrono::milliseconds kAddressSettle{600};

    explicit ProfileEditScreen(AppContext& context, QWidget* parent = nullptr);

    // A picture address that may be saved: http or https with a host and without a fragment, as the image loader
    // fetches it. Empty text is no address and passes.
    static bool isSavableAddress(const QString& trimmed);

    // ---- State, as the form holds it ----
    const std::optional<AppUser>& me() const { return me_; }
    bool loading() const { return loading_; }
    bool loadFailed() const { return loadFailed_; }
    bool saving() const { return saving_; }
    bool uploading() const { return uploading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& avatarEmoji() const { return avatarEmoji_; }
    const std::optional<QString>& statusEmoji() const { return statusEmoji_; }
    QColor avatarColor() const { return avatarColor_; }
    bool avatarColorSet() const { return avatarColorSet_; }
    QColor bannerColor() const { return bannerColor_; }
    const std::optional<QColor>& bannerGradientEnd() const { return bannerGradientEnd_; }
    QColor nameColor() const { return nameColor_; }
    bool nameColorSet() const { return nameColorSet_; }
    // The record the form describes: what the preview shows and a save sends. Only valid once `me` has loaded.
    AppUser _draft() const;
    // True while the form and the preview stand side by side.
    bool sideBySide() const { return wide_; }

    // ---- Controls ----
    QLineEdit* displayNameField() const { return displayName_; }
    QLineEdit* pronounsField() const { return pronouns_; }
    QLineEdit* avatarUrlField() const { return avatarUrl_; }
    QPlainTextEdit* bioField() const { return bio_; }
    QLabel* bioCounter() const { return bioCounter_; }
    QLineEdit* customStatusField() const { return customStatus_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* emojiButton() const { return emoji_; }
    QPushButton* removeEmojiButton() const { return removeEmoji_; }
    QPushButton* statusEmojiButton() const { return statusEmojiButton_; }
    QToolButton* statusClearButton() const { return statusClear_; }
    ColorPickerField* avatarColorPicker() const { return avatarColorPicker_; }
    ColorPickerField* bannerColorPicker() const { return bannerPicker_; }
    ColorPickerField* gradientEndPicker() const { return gradientPicker_; }
    ColorPickerField* nameColorPicker() const { return namePicker_; }
    QWidget* premiumNote() const { return premiumNote_; }
    QLabel* errorLine() const { return errorLine_; }
    QPushButton* saveButton() const { return save_; }
    UserAvatar* avatar() const { return avatar_; }
    ProfileCard* preview() const { return preview_; }

    QCoro::Task<> _load();
    QCoro::Task<> _save();
    QCoro::Task<> _pickAndUploadAvatar();
    QCoro::Task<> pickAvatarEmoji();
    QCoro::Task<> pickStatusEmoji();

protected:
    void retranslate(const L& l) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildPreview();
    QLabel* sectionLabel(QVBoxLayout* column);
    void arrange(bool wide);
    void fitNarrowPreview();
    // Brings every control, the avatar and the preview in line with the state.
    void refresh();
    void refreshPreview();
    void fill(const AppUser& user);
    void setError(std::optional<QString> text);
    // Takes the address field's text as the picture to show, once it is a complete address.
    void settleAddress();

    std::optional<AppUser> me_;
    bool loading_ = true;
    bool loadFailed_ = false;
    bool saving_ = false;
    bool uploading_ = false;
    std::optional<QString> error_;
    std::optional<QString> avatarEmoji_;
    QColor avatarColor_ = QColor::fromRgba(kDefaultColor);
    bool avatarColorSet_ = false;
    QColor bannerColor_ = QColor::fromRgba(kDefaultColor);
    std::optional<QColor> bannerGradientEnd_;
    QColor nameColor_ = QColor::fromRgba(kDefaultColor);
    bool nameColorSet_ = false;
    std::optional<QString> statusEmoji_;
    bool wide_ = true;
    // The picture the avatar and the preview show: the address field's text once typing paused on a complete one.
    std::optional<QString> shownPicture_;
    std::unique_ptr<Timer> addressSettle_;

    QStackedWidget* pages_;
    QLabel* failedLine_;
    QWidget* editor_;
    QScrollArea* formScroll_;
    QScrollArea* previewScroll_;
    QScrollArea* narrowScroll_;
    QVBoxLayout* narrowColumn_;
    QWidget* previewPane_;
    QVBoxLayout* previewSlot_;
    ProfileCard* preview_ = nullptr;

    QLabel* previewHeading_;
    QLabel* displayNameHeading_;
    QLabel* pronounsHeading_;
    QLabel* avatarHeading_;
    QLabel* avatarUrlHeading_;
    QLabel* bannerHeading_;
    QLabel* nameHeading_;
    QLabel* bioHeading_;
    QLabel* statusHeading_;
    QLineEdit* displayName_;
    QLineEdit* pronouns_;
    QLineEdit* avatarUrl_;
    QPlainTextEdit* bio_;
    TypedLimit* bioLimit_;
    QLabel* bioCounter_;
    QLineEdit* customStatus_;
    UserAvatar* avatar_;
    QPushButton* upload_;
    ButtonSpinner* uploadSpinner_;
    QPushButton* emoji_;
    QPushButton* removeEmoji_;
    QPushButton* statusEmojiButton_;
    QToolButton* statusClear_;
    ColorPickerField* avatarColorPicker_;
    ColorPickerField* bannerPicker_;
    ColorPickerField* gradientPicker_;
    ColorPickerField* namePicker_;
    QWidget* premiumNote_;
    QLabel* premiumNoteText_;
    QLabel* errorLine_;
    QPushButton* save_;
    ButtonSpinner* saveSpinner_;
};
