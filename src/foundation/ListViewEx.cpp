/*
 * Gives the program's lists a shared cell delegate, starting column widths and window widening,
 * and implements a report-style tree widget that sorts its rows by a typed column. Sorting turns
 * each cell's text into a key (raw text, a parsed number or a date-time count) and stable-sorts
 * row numbers by it. The sorted rows are then taken out and put back in the new order, with
 * selection and current cell restored by row. The column widths come from fitColumns, and a
 * ColumnFitter attached to the list hands out the spare width on every viewport resize until the
 * user resizes a section.
 */
#include "ListViewEx.h"

#include "CursorEspera.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>

#include <cmath>

#include <algorithm>
#include <vector>

namespace {

// The position of each name is the TColumnType value it stands for; columnDataTypeNames indexes by
// the type and setColumnDataTypeNames maps a position back to the type.
const char* const kTypeNames[] = {"ctString", "ctNumber", "ctDate"};

// The order of a date and time: milliseconds since the epoch, raised so that every valid date
// is above the "no date" value 0.
qint64 dateTimeKey(const QDate& date, const QTime& time) {
    constexpr qint64 kEpochDay = 2440588; // Julian day of 1970-01-01
    constexpr qint64 kDayMs = 86400000;
    // 2^50 ms is about 35,700 years, more than any four-digit year lies from 1970, so year 1000
    // still gets a positive key.
    return (date.toJulianDay() - kEpochDay) * kDayMs + time.msecsSinceStartOfDay() +
           (qint64(1) << 50);
}

// Reads the ASCII digits of text from pos; false when there are not between min and max.
bool readDigits(const QString& text, qsizetype& pos, int min, int max, int* value) {
    // Stops after max digits without failing, so "123" with max 2 reads 12 and leaves pos on "3",
    // where the next separator test then fails. The value is written even when too few digits were
    // read.
    int n = 0, v = 0;
    while (pos < text.size() && n < max) {
        const char16_t c = text.at(pos).unicode();
        if (c < u'0' || c > u'9')
            break;
        v = v * 10 + (c - u'0');
        ++pos;
        ++n;
    }
    *value = v;
    return n >= min;
}

// Moves pos only on a match, so a failed test leaves the position for the next test.
bool readChar(const QString& text, qsizetype& pos, char16_t c) {
    if (pos < text.size() && text.at(pos).unicode() == c) {
        ++pos;
        return true;
    }
    return false;
}

// Dates as the lists write them, dd/MM/yyyy, optionally followed by a time; 0 for no date.
qint64 dateKey(const QString& text) {
    // A sort reads the key of every row: the written form itself is read by hand, anything
    // else (spaces around it) by the expression.
    qsizetype pos = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // "5/3/2024 14:30" reads day 5, month 3, year 2024, hour 14, minute 30 and ends exactly at the
    // text's end, so the regular expression is never run.
    if (readDigits(text, pos, 1, 2, &day) && readChar(text, pos, u'/') &&
        readDigits(text, pos, 1, 2, &month) && readChar(text, pos, u'/') &&
        readDigits(text, pos, 4, 4, &year)) {
        bool whole = pos == text.size();
        bool timed = false;
        // A text the fast path cannot finish, such as two spaces before the time or a leading
        // space, leaves whole false and drops through to the expression.
        if (!whole && readChar(text, pos, u' ') && readDigits(text, pos, 1, 2, &hour) &&
            readChar(text, pos, u':') && readDigits(text, pos, 2, 2, &minute)) {
            timed = true;
            whole =
                pos == text.size() || (readChar(text, pos, u':') &&
                                       readDigits(text, pos, 2, 2, &second) && pos == text.size());
        }
        if (whole) {
            const QDate d(year, month, day);
            const QTime t = timed ? QTime(hour, minute, second) : QTime(0, 0);
            // A well-formed but impossible date such as 31/02/2024 gives 0 here; the expression
            // would reject it the same way.
            return d.isValid() && t.isValid() ? dateTimeKey(d, t) : 0;
        }
    }
    // Static, so it is compiled once and reused for every row of every sort.
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return 0;
    QTime t(0, 0);
    if (m.hasCaptured(4)) {
        // A time without seconds leaves capture 6 empty, which toInt reads as 0.
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!t.isValid())
            return 0;
    }
    return dateTimeKey(d, t);
}

// The value of a number column's text: thousands separators (commas) dropped, a text that is
// not wholly a number counts as 0.
double numberKey(const QString& text) {
    // The usual short decimals are read by hand: up to 15 significant digits over a power of
    // ten that a double holds exactly give the correctly rounded value, as the general reader
    // does. Anything else goes through the general reader.
    constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const qsizetype n = text.size();
    qsizetype pos = 0;
    const auto skipSpace = [&] {
        // Commas count as blanks here, so leading or trailing thousands separators are skipped
        // too.
        while (pos < n && (text.at(pos) == u',' || text.at(pos).isSpace()))
            ++pos;
    };
    skipSpace();
    bool negative = false;
    if (pos < n && (text.at(pos) == u'-' || text.at(pos) == u'+')) {
        negative = text.at(pos) == u'-';
        ++pos;
    }
    // "1,234.50" goes through this loop as mantissa 123450 with 2 decimals, giving 123450 / 1e2 =
    // 1234.5. For "0.05" the leading zeros are not significant, so mantissa 5, decimals 2, value
    // 0.05.
    quint64 mantissa = 0;
    int significant = 0, digits = 0, decimals = 0;
    bool point = false;
    for (; pos < n; ++pos) {
        const char16_t c = text.at(pos).unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
            if (point)
                ++decimals;
            if (mantissa != 0 || c != u'0')
                ++significant;
            mantissa = mantissa * 10 + (c - u'0');
            // Past 15 significant digits the mantissa may no longer convert exactly, so the loop
            // stops with pos short of the end and the text goes to the general reader.
            if (significant > 15)
                break;
        } else if (c == u'.' && !point) {
            point = true;
        } else if (c != u',') {
            break;
        }
    }
    skipSpace();
    if (pos == n && digits > 0 && significant <= 15 && decimals <= 22) {
        const double v = decimals ? double(mantissa) / kPowers[decimals] : double(mantissa);
        return negative ? -v : v;
    }
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    // The general reader sees the text with every comma removed, not only the leading ones.
    const double v = plain.trimmed().toDouble(&ok);
    // Mapping NaN to 0 keeps the operator < used by the stable sort a strict weak ordering.
    return ok && !std::isnan(v) ? v : 0; // not a number counts as 0, and orders as one
}

// The option a cell is drawn with, as the delegate of its view fills it.
QStyleOptionViewItem cellOption(const QAbstractItemView* view, const QModelIndex& index) {
    // Builds outside of painting the option a paint call would get, so isCellTextCut can measure a
    // cell whenever a tool tip is asked for.
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.rect = view->visualRect(index);
    opt.font = view->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.decorationSize = view->iconSize().isValid()
                             ? view->iconSize()
                             : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                     view->style()->pixelMetric(QStyle::PM_SmallIconSize));
    opt.showDecorationSelected =
        view->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, view);
    opt.widget = view;
    return opt;
}

// The room a text has in a cell, the way the platform's item drawing leaves it.
int textRoom(const QStyleOptionViewItem& opt) {
    const QWidget* w = opt.widget;
    const QStyle* style = w ? w->style() : QApplication::style();
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    // The same margin is taken off both sides of the text rectangle.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    return r.width() - 2 * margin;
}

// Average width of a character of the usual list content (capitals and digits).
double charWidth(const QFontMetrics& fm) {
    static const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return fm.horizontalAdvance(sample) / double(sample.size());
}

// Keeps the elastic columns sharing the spare width of a list until the user sizes a column.
// A child of its list, so it never outlives it.
class ColumnFitter : public QObject {
public:
    // The list owns the fitter, and the fitter applies the widths at once and then on every
    // viewport resize.
    ColumnFitter(QTreeView* view, QList<int> widths, QList<int> elastic)
        : QObject(view), m_view(view), m_viewport(view->viewport()), m_widths(std::move(widths)),
          m_elastic(std::move(elastic)) {
        // A stretching last section would take the spare width itself and undo the share of the
        // elastic columns.
        view->header()->setStretchLastSection(false);
        m_viewport->installEventFilter(this);
        // Any section resize that apply did not cause counts as the user's, and from then on apply
        // leaves the widths alone.
        connect(view->header(), &QHeaderView::sectionResized, this, [this] {
            if (!m_adjusting)
                m_userSized = true;
        });
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type first: while the list is being destroyed its viewport still sends events.
        if (event->type() == QEvent::Resize && watched == m_viewport)
            apply();
        // Returning false lets the viewport handle its own resize as usual.
        return false;
    }

private:
    void apply() {
        if (m_userSized)
            return;
        int total = 0;
        for (int w : std::as_const(m_widths))
            total += w;
        int spare = qMax(0, m_viewport->width() - total);
        if (!m_view->isVisible())
            spare = 0; // before the first show the viewport has no real width yet
        QList<int> widths = m_widths;
        QList<int> elastic;
        for (int c : std::as_const(m_elastic))
            if (c >= 0 && c < widths.size())
                elastic << c;
        for (int i = 0; i < elastic.size(); ++i) {
            // The remainder goes one pixel each to the first columns: 10 spare pixels over 3
            // elastic columns give 4, 3 and 3.
            const int share = spare / int(elastic.size()) + (i < spare % elastic.size() ? 1 : 0);
            widths[elastic[i]] += share;
        }
        // Marks the widths set here so the sectionResized handler does not take them for the
        // user's.
        m_adjusting = true;
        for (int c = 0; c < widths.size(); ++c)
            m_view->setColumnWidth(c, widths[c]);
        m_adjusting = false;
    }

    QTreeView* m_view;
    QWidget* m_viewport;
    QList<int> m_widths;
    QList<int> m_elastic;
    bool m_adjusting = false;
    bool m_userSized = false;
};

} // namespace

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The platform draws first, so the grid lines lie over its selection fill.
    QStyledItemDelegate::paint(painter, option, index);
    // Grid lines on the right and bottom edges of every cell, under the platform's colours.
    painter->save();
    QColor line = option.palette.color(QPalette::Mid);
    // About a third opaque, so the lines stay faint on any palette.
    line.setAlpha(90);
    painter->setPen(line);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    // save/restore keeps the pen from leaking into later painting with the same painter.
    painter->restore();
}

bool ListCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only tool tip requests on a real cell are handled here; other help events keep the base
    // behaviour.
    if (!event || !view || !index.isValid() || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle* style = view->style();
    const QString pictureTip = index.data(PictureTipRole).toString();
    // The picture's tip is shown only while the pointer is inside the decoration's rectangle;
    // elsewhere on the cell the text tips apply.
    if (!pictureTip.isEmpty() &&
        style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, view)
            .contains(event->pos())) {
        QToolTip::showText(event->globalPos(), pictureTip, view);
        return true;
    }
    // A cell with its own tool tip keeps it, shown by the base class; the whole text is offered
    // only when there is none and the column cuts it.
    if (index.data(Qt::ToolTipRole).toString().isEmpty() && isCellTextCut(view, index)) {
        QToolTip::showText(event->globalPos(), opt.text, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void setupListCells(QTreeView* view) {
    // A list that already has this delegate keeps it; the new one is parented to the view, which
    // deletes it.
    if (!view || qobject_cast<ListCellDelegate*>(view->itemDelegate()))
        return;
    view->setItemDelegate(new ListCellDelegate(view));
}

bool isCellTextCut(const QAbstractItemView* view, const QModelIndex& index) {
    if (!view || !index.isValid())
        return false;
    QStyleOptionViewItem opt = cellOption(view, index);
    // A delegate made only to call initStyleOption through fillOption, so the measured text, font
    // and decoration match what paint draws.
    const ListCellDelegate cells;
    cells.fillOption(&opt, index);
    if (opt.text.isEmpty())
        return false;
    // Compares the text's full width with the room left by the style, so an empty cell is never
    // cut.
    return opt.fontMetrics.horizontalAdvance(opt.text) > textRoom(opt);
}

int fitColumns(QTreeView* view, const QList<int>& characters, const QList<int>& elastic,
               bool pictureColumn) {
    if (!view)
        return 0;
    const QStyle* style = view->style();
    const QFontMetrics fm(view->font());
    const QFontMetrics headerFm(view->header()->font());
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view);
    const double cw = charWidth(fm);
    const QAbstractItemModel* model = view->model();
    QList<int> widths;
    for (int c = 0; c < characters.size(); ++c) {
        // With an average character width of 7.2 and a margin of 3, ten characters give ceil(72) +
        // 6 + 2 = 80 pixels.
        int w = int(std::ceil(characters[c] * cw)) + 2 * margin + 2;
        if (c == 0 && pictureColumn) {
            const int icon = view->iconSize().isValid()
                                 ? view->iconSize().width()
                                 : style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
            // Room for the check box indicator and the picture beside the text of column 0.
            w += icon + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 4 * margin;
        }
        const QString caption =
            model ? model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
        // A caption wider than the content decides the column's width.
        w = qMax(w, headerFm.horizontalAdvance(caption) + 4 * headerMargin);
        widths << w;
    }
    // The fitter is parented to the view, and its constructor sets the widths at once.
    new ColumnFitter(view, widths, elastic);
    int total = 0;
    for (int w : std::as_const(widths))
        total += w;
    // The sum of the columns plus the frame on both sides and a vertical scroll bar's width.
    return total + 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
}

void widenWindowFor(QTreeView* view, int width) {
    if (!view)
        return;
    QWidget* window = view->window();
    if (window->layout())
        window->layout()->activate(); // places the list inside the window's present size
    // Measured after the layout ran, so the list's width is the one it has in the window as it
    // stands.
    const int extra = width - view->width();
    if (extra <= 0)
        return;
    int target = window->width() + extra;
    if (const QScreen* screen = window->screen())
        target = qMin(target, screen->availableGeometry().width());
    // The window is only ever widened, never shrunk, and never past the screen's available width.
    window->resize(qMax(window->width(), target), window->height());
}

// A flat list of rows: no tree decoration, whole rows selected, no editing. Header clicks reach
// ColClick instead of the widget's own sorting.
TListViewEx::TListViewEx(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // rows are ordered by the fillers and by header clicks only
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &TListViewEx::ColClick);
    setupListCells(this);
}

void TListViewEx::SetColumnSorted(bool value) {
    m_columnSorted = value;
    // A new setting always starts the next sort of the same column ascending.
    LastSortAsc = true;
}

void TListViewEx::setColumnDataType(int column, TColumnType type) {
    if (column < 0)
        return;
    // Columns before the one set are padded as ctString.
    while (m_types.size() <= column)
        m_types.append(ctString);
    m_types[column] = type;
}

TColumnType TListViewEx::columnDataType(int column) const {
    return column >= 0 && column < m_types.size() ? m_types[column] : ctString;
}

QStringList TListViewEx::columnDataTypeNames() const {
    QStringList out;
    for (TColumnType t : m_types)
        out << QLatin1String(kTypeNames[t]);
    return out;
}

void TListViewEx::setColumnDataTypeNames(const QStringList& names) {
    // The list is cleared first, so fewer names leave fewer typed columns. A name that matches
    // none of the three, after trimming and ignoring case, becomes ctString.
    m_types.clear();
    for (int i = 0; i < names.size(); ++i) {
        TColumnType t = ctString;
        for (int k = 0; k < 3; ++k) {
            if (names[i].trimmed().compare(QLatin1String(kTypeNames[k]), Qt::CaseInsensitive) == 0)
                t = static_cast<TColumnType>(k);
        }
        setColumnDataType(i, t);
    }
}

void TListViewEx::setColumnAlignment(int column, Qt::Alignment alignment) {
    if (column < 0)
        return;
    while (m_alignments.size() <= column)
        m_alignments.append(Qt::AlignLeft | Qt::AlignVCenter);
    m_alignments[column] = alignment;
    // The header caption takes the same alignment. Rows already in the list keep theirs; MakeItem
    // applies the setting only to new rows.
    headerItem()->setTextAlignment(column, alignment);
}

Qt::Alignment TListViewEx::columnAlignment(int column) const {
    return column >= 0 && column < m_alignments.size() ? m_alignments[column]
                                                       : Qt::AlignLeft | Qt::AlignVCenter;
}

TListItemEx* TListViewEx::AddItem(const QString& caption, const QStringList& subItems,
                                  const QVariant& data) {
    TListItemEx* item = MakeItem(caption, subItems, data);
    addTopLevelItem(item);
    return item;
}

TListItemEx* TListViewEx::MakeItem(const QString& caption, const QStringList& subItems,
                                   const QVariant& data) const {
    // Values that are the defaults anyway are not stored (a listing may hold many rows).
    auto* item = new TListItemEx();
    item->setText(0, caption);
    for (int i = 0; i < subItems.size(); ++i)
        item->setText(i + 1, subItems[i]);
    const Qt::Alignment normal = Qt::AlignLeft | Qt::AlignVCenter;
    for (int c = 0; c < m_alignments.size(); ++c)
        if (m_alignments[c] != normal)
            item->setTextAlignment(c, m_alignments[c]);
    if (data.isValid())
        item->setData(0, DataRole, data);
    // Editing is off for each row, besides the view's edit triggers.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (m_checkboxes)
        item->setCheckState(0, Qt::Unchecked);
    return item;
}

QVariant TListViewEx::itemData(const TListItemEx* item) {
    return item ? item->data(0, DataRole) : QVariant();
}

void TListViewEx::setItemData(TListItemEx* item, const QVariant& data) {
    if (item)
        item->setData(0, DataRole, data);
}

void TListViewEx::setStateIndex(TListItemEx* item, int index) {
    if (!item)
        return;
    item->setData(0, StateIndexRole, index);
    // An index with no picture clears the icon, and QStringList::value gives an empty string for
    // it, so no picture tip remains either.
    item->setIcon(0, index >= 0 && index < m_stateImages.size() ? m_stateImages[index] : QIcon());
    item->setData(0, PictureTipRole, m_stateTips.value(index));
}

int TListViewEx::stateIndex(const TListItemEx* item) {
    const QVariant v = item ? item->data(0, StateIndexRole) : QVariant();
    // A row whose state index was never set reads as -1.
    return v.isValid() ? v.toInt() : -1;
}

bool TListViewEx::isChecked(const TListItemEx* item) {
    return item && item->checkState(0) == Qt::Checked;
}

void TListViewEx::setChecked(TListItemEx* item, bool checked) {
    if (item)
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString TListViewEx::cellText(int row, int column) const {
    const TListItemEx* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void TListViewEx::ColClick(int column) {
    // The handler takes precedence, and a sort never runs while one is set, whatever ColumnSorted
    // says.
    if (OnColumnClick) {
        OnColumnClick(column);
        return;
    }
    if (m_columnSorted)
        SortValues(column);
}

TListViewEx::SortKey TListViewEx::keyFor(const QString& text, TColumnType type) const {
    SortKey k;
    switch (type) {
    case ctNumber:
        // The text is kept for every type because takes compares texts before keys.
        k.text = text;
        k.number = numberKey(text);
        break;
    case ctDate:
        k.text = text;
        k.date = dateKey(text);
        break;
    default:
        k.text = text;
        break;
    }
    return k;
}

int TListViewEx::compareKeys(const SortKey& a, const SortKey& b, TColumnType type) {
    switch (type) {
    case ctNumber:
        // Number keys "1,000" and "1000" are both 1000 and compare equal here.
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case ctDate:
        return a.date < b.date ? -1 : a.date > b.date ? 1 : 0;
    default:
        // Upper case code units come first, so "Zeta" sorts before "alpha".
        return QString::compare(a.text, b.text, Qt::CaseSensitive); // UTF-16 code units
    }
}

bool TListViewEx::takes(const SortKey& t, const SortKey& best, TColumnType type,
                        bool ascending) const {
    // An identical text always takes, which is why the last of several equal texts wins. Different
    // texts with equal keys compare 0 and do not take.
    if (t.text == best.text)
        return true;
    const int cmp = compareKeys(t, best, type);
    return ascending ? cmp < 0 : cmp > 0;
}

int TListViewEx::indice_de_ordenacion(int start, const QString& key, int column) const {
    const TColumnType type = columnDataType(column);
    SortKey best = keyFor(key, type);
    // Stays 0 when no row from start on beats the given key.
    int result = 0;
    for (int q = start; q < topLevelItemCount(); ++q) {
        const SortKey t = keyFor(cellText(q, column), type);
        if (takes(t, best, type, LastSortAsc)) {
            result = q;
            best = t;
        }
    }
    return result;
}

void TListViewEx::swap_item(TListItemEx* a, TListItemEx* b) {
    if (!a || !b || a == b)
        return;
    const bool selA = a->isSelected();
    const bool selB = b->isSelected();
    // The assignment carries the item's values; the selection belongs to the view, so it is noted
    // before and set crosswise after.
    const TListItemEx tmp(*a);
    *a = *b;
    *b = tmp;
    a->setSelected(selB);
    b->setSelected(selA);
}

void TListViewEx::setHeaderImage(int column, int index) {
    if (column < 0 || column >= columnCount())
        return;
    headerItem()->setIcon(
        column, index >= 0 && index < m_headerImages.size() ? m_headerImages[index] : QIcon());
}

void TListViewEx::SortValues(int column) {
    const CursorEspera wait;
    // Only the column sorted before loses its picture; the same column keeps its own for the new
    // direction.
    if (LastSortIndex != -1 && LastSortIndex != column)
        setHeaderImage(LastSortIndex, -1);
    LastSortAsc = column == LastSortIndex ? !LastSortAsc : true;
    LastSortIndex = column;
    // The header picture changes even when there are fewer than two rows to move.
    setHeaderImage(column, LastSortAsc ? IndexUp : IndexDown);

    const int count = topLevelItemCount();
    if (count < 2)
        return;
    // Keys converted once, then a stable sort: rows with equal keys keep their order in
    // either direction, as the platform's own sort keeps them.
    std::vector<int> order(count); // order[p]: the row that goes to position p
    const bool ascending = LastSortAsc;
    // key is the conversion function; each row's key is computed once and paired with its row
    // number.
    const auto sortBy = [&](auto key) {
        std::vector<std::pair<decltype(key(QString())), int>> keys;
        keys.reserve(count);
        for (int r = 0; r < count; ++r)
            keys.emplace_back(key(cellText(r, column)), r);
        // Descending compares b < a instead of reversing the result, so equal keys keep their
        // original order in both directions.
        if (ascending)
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        else
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return b.first < a.first; });
        for (int p = 0; p < count; ++p)
            order[p] = keys[p].second;
    };
    switch (columnDataType(column)) {
    case ctNumber:
        sortBy(numberKey);
        break;
    case ctDate:
        sortBy(dateKey);
        break;
    default: // UTF-16 code units, case-sensitive
        sortBy([](const QString& text) { return text; });
        break;
    }

    // The rows themselves move, taken out and put back in the new order at once: their
    // texts, data, check boxes and pictures go with them without being copied. The selection
    // and the current cell live in the view, so they are noted by row and set again.
    QItemSelectionModel* selection = selectionModel();
    // One flag per row, marking the rows the selection covers before the move.
    std::vector<char> wasSelected(count, 0);
    for (const QItemSelectionRange& range : selection->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            wasSelected[r] = 1;
    const QModelIndex current = selection->currentIndex();
    const bool updates = updatesEnabled();
    // The view is not redrawn between taking the rows out and putting them back.
    setUpdatesEnabled(false);
    // Taking out every row also empties the selection, which is why it was noted before.
    const QList<QTreeWidgetItem*> taken = invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(count);
    int currentRow = -1;
    for (int p = 0; p < count; ++p) {
        sorted.append(taken[order[p]]);
        // The current cell's row is found by where its old row lands.
        if (current.isValid() && order[p] == current.row())
            currentRow = p;
    }
    insertTopLevelItems(0, sorted);

    QItemSelection rows;
    const int last = qMax(0, columnCount() - 1);
    // Adjacent selected positions become one range across all columns; with order [2, 0, 1] and
    // rows 0 and 1 selected, positions 1 and 2 form a single range.
    for (int p = 0; p < count;) {
        if (!wasSelected[order[p]]) {
            ++p;
            continue;
        }
        int q = p;
        while (q + 1 < count && wasSelected[order[q + 1]])
            ++q;
        rows.append(QItemSelectionRange(model()->index(p, 0), model()->index(q, last)));
        p = q + 1;
    }
    // NoUpdate moves the current cell without touching the selection, which is set exactly on the
    // next step.
    if (currentRow >= 0)
        selection->setCurrentIndex(model()->index(currentRow, current.column()),
                                   QItemSelectionModel::NoUpdate);
    if (!rows.isEmpty())
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
    // The earlier setting is restored, so a caller that turned updates off keeps them off.
    setUpdatesEnabled(updates);
}
