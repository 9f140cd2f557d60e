/*
 * Builds a tabbed emoji sheet: one QTabBar and one QStackedWidget whose pages are scroll areas,
 * each holding a square grid of emoji buttons. Tab i and page i come from the same category,
 * because both are appended in one pass over the static table, and tab changes switch the page.
 * Tapping a cell emits picked and then closes the hosting overlay with that emoji. showEmojiPicker
 * opens a sheet as a bottom sheet and turns the awaited overlay result into an optional string.
 * Tab labels are filled from L at construction, on locale change and on show.
 */
#include "widgets/emoji_sheet.h"

#include "l10n/l.h"
#include "widgets/emoji_text.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Cells per grid row, used both for the height calculation and for placing the cells.
constexpr int kColumns = 8;

// A square cell with one emoji at 24 pixels; hovering and pressing show a rounded highlight.
class EmojiCell : public QAbstractButton {
public:
    EmojiCell(const QString& emoji, QWidget* parent) : QAbstractButton(parent) {
        setText(emoji);
        setObjectName(QStringLiteral("emojiCell"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Returning the width makes a layout give each cell a square.
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            QColor highlight = palette().color(QPalette::WindowText);
            // The highlight is the text colour at low alpha, so it follows the palette: 0.16 while
            // pressed and 0.08 while hovered.
            highlight.setAlphaF(isDown() ? 0.16f : 0.08f);
            p.setPen(Qt::NoPen);
            p.setBrush(highlight);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // fontFor picks the face for this text, and the size is then forced to 24 pixels whatever
        // the widget font is.
        QFont font = emoji_text::fontFor(text(), this->font());
        font.setPixelSize(24);
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The grid keeps its cells square: each row is as tall as a cell is wide.
class EmojiGrid : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Rounds rows up: 48 emoji give 6 rows and 30 give (30 + 7) / 8 = 4 rows. The height is
        // rows times the integer cell side, so a width of 350 gives side 43 and 4 rows of 172
        // pixels.
        const int rows = (int(findChildren<EmojiCell*>().size()) + kColumns - 1) / kColumns;
        return rows * (width / kColumns);
    }
    // The preferred width fits eight cells at their 44-pixel size hint.
    QSize sizeHint() const override { return {kColumns * 44, heightForWidth(kColumns * 44)}; }

protected:
    // Cells are placed by hand rather than by a layout: cell i goes to column i % 8 and row i / 8.
    // Width left over after 8 * side, such as 6 pixels at width 350, stays empty on the right.
    void resizeEvent(QResizeEvent*) override {
        const int side = width() / kColumns;
        const auto cells = findChildren<EmojiCell*>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < int(cells.size()); ++i)
            cells[i]->setGeometry((i % kColumns) * side, (i / kColumns) * side, side, side);
        // The minimum height makes the resizable scroll area keep the whole grid, so it scrolls
        // instead of squeezing rows.
        setMinimumHeight(heightForWidth(width()));
    }
};

}  // namespace

const std::vector<EmojiCategory>& EmojiSheet::categories() {
    // Each entry is one code point, or one followed by the emoji variation selector.
    static const std::vector<EmojiCategory> table = [] {
        struct Row {
            const char* key;
            std::vector<const char*> emoji;
        };
        const std::vector<Row> rows = {
            {"smileys",
             {
                 "😀",    "😄",    "😁",    "😆",    "😂",    "🤣", "😊",    "😇", "🙂", "😉",    "😍",    "🥰",
                 "😘",    "😋",    "😜",    "🤪", "🤨", "🧐", "🤓", "😎", "🥳", "😏",    "😒",    "😞",
                 "😔",    "😢",    "😭",    "😤",    "😠",    "🤬", "🤯", "😳", "🥺", "😨",    "😰",    "😱",
                 "🤔", "🤫", "🤭", "🙄", "😴",    "🤤", "😪",    "😷", "🤒", "🤢", "🤮", "🥴",
             }},
            {"gestures",
             {
                 "👍", "👎", "👌",       "✌\uFE0F", "🤞", "🤟",       "🤘", "🤙",    "👈",    "👉",
                 "👆", "👇", "☝\uFE0F", "✋",       "🤚", "🖐\uFE0F", "🖖", "👋",       "🤜", "🤛",
                 "👏", "🙌", "👐",       "🤲",    "🙏",    "💪",          "🦾", "✍\uFE0F", "💅",    "🤳",
             }},
            {"hearts",
             {
                 "❤\uFE0F", "🧡", "💛", "💚", "💙", "💜", "🖤", "🤍", "🤎",    "💔", "❣\uFE0F",
                 "💕",       "💞",    "💓", "💗", "💖", "💘", "💝",    "💟",    "♥\uFE0F", "💯", "💢",
                 "💥",       "💫",    "⭐", "🌟", "✨", "⚡", "🔥",    "🎉",    "🎊",       "🎈",
             }},
            {"animals",
             {
                 "🐶", "🐱", "🐭",    "🐹",    "🐰",    "🦊", "🐻", "🐼", "🐨", "🐯",    "🦁", "🐮",    "🐷", "🐸", "🐵", "🐔",
                 "🐧", "🐦", "🦆", "🦅", "🦉", "🦇", "🐺", "🐗", "🐴", "🦄", "🐝",    "🦋", "🐌", "🐢", "🐍", "🦖",
             }},
            {"food",
             {
                 "🍏", "🍎",    "🍐",    "🍊",    "🍋",    "🍌",    "🍉",    "🍇", "🍓",    "🫐", "🍒",
                 "🍑", "🥭", "🍍",    "🥥", "🥝", "🍅",    "🥑", "🌽", "🥕", "🍕",    "🍔",
                 "🍟", "🌭", "🥪", "🌮", "🍿", "🧁", "🍰",    "🍩", "🍪",    "☕",
             }},
            {"misc",
             {
                 "⚽", "🏀",          "🏈",       "🎾", "🎮",    "🎲",    "🎯",          "🎳",    "🎸", "🎹", "🎤",
                 "🎧", "🚀",          "✈\uFE0F", "🚗", "🏆",    "🥇", "🎖\uFE0F", "🏅", "💎", "💰", "🔑",
                 "🔒", "🛡\uFE0F", "⚔\uFE0F", "🔮", "🧭", "📌",    "📎",          "💡",    "🔔", "❓",
             }},
        };
        // Converts the keys from Latin-1 and the emoji from UTF-8, keeping the table order, which
        // becomes the tab and cell order.
        std::vector<EmojiCategory> out;
        for (const Row& row : rows) {
            EmojiCategory category{QString::fromLatin1(row.key), {}};
            for (const char* e : row.emoji) category.emoji.push_back(QString::fromUtf8(e));
            out.push_back(std::move(category));
        }
        return out;
    }();
    return table;
}

// Keys are compared literally; "misc" and any unknown key fall through to the "other" label.
QString EmojiSheet::_categoryLabel(const QString& key, const L& l) {
    if (key == u"smileys") return l.emojiSmileys();
    if (key == u"gestures") return l.emojiGestures();
    if (key == u"hearts") return l.emojiHearts();
    if (key == u"animals") return l.emojiAnimals();
    if (key == u"food") return l.emojiFood();
    return l.emojiOther();
}

EmojiSheet::EmojiSheet(QWidget* parent) : QWidget(parent), _tabs(new QTabBar), _pages(new QStackedWidget) {
    setObjectName(QStringLiteral("emojiSheet"));
    _tabs->setObjectName(QStringLiteral("emojiTabs"));
    _tabs->setUsesScrollButtons(true);
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    // Flat tabs on the sheet's surface, the selected one underlined in the accent.
    _tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; border: none; padding: 8px 14px; color: palette(window-text); }"
        "QTabBar::tab:selected { color: palette(highlight); border-bottom: 2px solid palette(highlight); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_tabs);
    layout->addWidget(_pages, 1);
    for (const EmojiCategory& category : categories()) {
        // Tabs start without text; _retranslate fills them in by index, which matches the category
        // index.
        _tabs->addTab(QString());
        auto* grid = new EmojiGrid;
        for (const QString& emoji : category.emoji) {
            auto* cell = new EmojiCell(emoji, grid);
            // The emoji goes both to the signal and to OverlayHost::close, and the close value is
            // what showEmojiPicker receives.
            connect(cell, &QAbstractButton::clicked, this, [this, emoji] {
                Q_EMIT picked(emoji);
                OverlayHost::close(this, emoji);
            });
        }
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        // Resizable content tracks the viewport width, and with the horizontal bar off the grid
        // never grows wider than the view.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(grid);
        // Neither the viewport nor the grid fills its background, so the sheet's surface shows
        // through.
        scroll->viewport()->setAutoFillBackground(false);
        grid->setAutoFillBackground(false);
        _pages->addWidget(scroll);
    }
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    _tabs->setCurrentIndex(0);
    // Tall enough for several rows; longer tabs scroll.
    setMinimumHeight(340);
    _retranslate();
}

QList<QWidget*> EmojiSheet::cells(int index) const {
    QList<QWidget*> out;
    // An out-of-range index yields no widget, so the cast fails and the list comes back empty.
    auto* scroll = qobject_cast<QScrollArea*>(_pages->widget(index));
    if (!scroll) return out;
    for (auto* cell : scroll->widget()->findChildren<EmojiCell*>(QString(), Qt::FindDirectChildrenOnly)) out << cell;
    return out;
}

void EmojiSheet::_retranslate() {
    const L* l = L::of(this);
    // Without an L the labels stay as they are until a later locale change or show.
    if (!l) return;
    const auto& table = categories();
    for (int i = 0; i < int(table.size()); ++i) _tabs->setTabText(i, _categoryLabel(table[std::size_t(i)].key, *l));
}

void EmojiSheet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) _retranslate();
    QWidget::changeEvent(event);
}

void EmojiSheet::showEvent(QShowEvent* event) {
    _retranslate();
    QWidget::showEvent(event);
}

QCoro::Task<std::optional<QString>> showEmojiPicker(QWidget* context) {
    OverlayHost* host = OverlayHost::of(context);
    auto* sheet = new EmojiSheet;
    QCoro::Task<QVariant> shown = host->showBottomSheet(sheet);
    const QVariant result = co_await std::move(shown);
    // An invalid or null result, as on dismissal, becomes nullopt; any other result is read as the
    // chosen emoji string.
    if (!result.isValid() || result.isNull()) co_return std::nullopt;
    co_return result.toString();
}
