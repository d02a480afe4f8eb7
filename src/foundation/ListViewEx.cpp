#include "ListViewEx.h"

#include "CursorEspera.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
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

namespace {

const char* const kTypeNames[] = {"ctString", "ctNumber", "ctDate"};

// Dates as the lists write them, dd/MM/yyyy, optionally followed by a time.
qint64 dateKey(const QString& text) {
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
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!t.isValid())
            return 0;
    }
    // Offset so that every valid date is above the "no date" value 0.
    return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch() + (qint64(1) << 50);
}

// The option a cell is drawn with, as the delegate of its view fills it.
QStyleOptionViewItem cellOption(const QAbstractItemView* view, const QModelIndex& index) {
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
    ColumnFitter(QTreeView* view, QList<int> widths, QList<int> elastic)
        : QObject(view), m_view(view), m_viewport(view->viewport()), m_widths(std::move(widths)),
          m_elastic(std::move(elastic)) {
        view->header()->setStretchLastSection(false);
        m_viewport->installEventFilter(this);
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
            const int share = spare / int(elastic.size()) + (i < spare % elastic.size() ? 1 : 0);
            widths[elastic[i]] += share;
        }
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
    QStyledItemDelegate::paint(painter, option, index);
    // Grid lines on the right and bottom edges of every cell, under the platform's colours.
    painter->save();
    QColor line = option.palette.color(QPalette::Mid);
    line.setAlpha(90);
    painter->setPen(line);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool ListCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || !view || !index.isValid() || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle* style = view->style();
    const QString pictureTip = index.data(PictureTipRole).toString();
    if (!pictureTip.isEmpty() &&
        style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, view)
            .contains(event->pos())) {
        QToolTip::showText(event->globalPos(), pictureTip, view);
        return true;
    }
    if (index.data(Qt::ToolTipRole).toString().isEmpty() && isCellTextCut(view, index)) {
        QToolTip::showText(event->globalPos(), opt.text, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void setupListCells(QTreeView* view) {
    if (!view || qobject_cast<ListCellDelegate*>(view->itemDelegate()))
        return;
    view->setItemDelegate(new ListCellDelegate(view));
}

bool isCellTextCut(const QAbstractItemView* view, const QModelIndex& index) {
    if (!view || !index.isValid())
        return false;
    QStyleOptionViewItem opt = cellOption(view, index);
    const ListCellDelegate cells;
    cells.fillOption(&opt, index);
    if (opt.text.isEmpty())
        return false;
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
        int w = int(std::ceil(characters[c] * cw)) + 2 * margin + 2;
        if (c == 0 && pictureColumn) {
            const int icon = view->iconSize().isValid()
                                 ? view->iconSize().width()
                                 : style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
            w += icon + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 4 * margin;
        }
        const QString caption =
            model ? model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
        w = qMax(w, headerFm.horizontalAdvance(caption) + 4 * headerMargin);
        widths << w;
    }
    new ColumnFitter(view, widths, elastic);
    int total = 0;
    for (int w : std::as_const(widths))
        total += w;
    return total + 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
}

void widenWindowFor(QTreeView* view, int width) {
    if (!view)
        return;
    QWidget* window = view->window();
    if (window->layout())
        window->layout()->activate(); // places the list inside the window's present size
    const int extra = width - view->width();
    if (extra <= 0)
        return;
    int target = window->width() + extra;
    if (const QScreen* screen = window->screen())
        target = qMin(target, screen->availableGeometry().width());
    window->resize(qMax(window->width(), target), window->height());
}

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
    LastSortAsc = true;
}

void TListViewEx::setColumnDataType(int column, TColumnType type) {
    if (column < 0)
        return;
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
    item->setIcon(0, index >= 0 && index < m_stateImages.size() ? m_stateImages[index] : QIcon());
    item->setData(0, PictureTipRole, m_stateTips.value(index));
}

int TListViewEx::stateIndex(const TListItemEx* item) {
    const QVariant v = item ? item->data(0, StateIndexRole) : QVariant();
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
    case ctNumber: {
        // Thousands separators are dropped; a text that is not wholly a number counts as 0.
        k.text = text;
        k.text.remove(QLatin1Char(','));
        bool ok = false;
        k.number = k.text.trimmed().toDouble(&ok);
        if (!ok)
            k.number = 0;
        break;
    }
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
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case ctDate:
        return a.date < b.date ? -1 : a.date > b.date ? 1 : 0;
    default:
        return QString::compare(a.text, b.text, Qt::CaseSensitive); // UTF-16 code units
    }
}

bool TListViewEx::takes(const SortKey& t, const SortKey& best, TColumnType type,
                        bool ascending) const {
    if (t.text == best.text)
        return true;
    const int cmp = compareKeys(t, best, type);
    return ascending ? cmp < 0 : cmp > 0;
}

int TListViewEx::indice_de_ordenacion(int start, const QString& key, int column) const {
    const TColumnType type = columnDataType(column);
    SortKey best = keyFor(key, type);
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
    if (LastSortIndex != -1 && LastSortIndex != column)
        setHeaderImage(LastSortIndex, -1);
    LastSortAsc = column == LastSortIndex ? !LastSortAsc : true;
    LastSortIndex = column;
    setHeaderImage(column, LastSortAsc ? IndexUp : IndexDown);

    const int count = topLevelItemCount();
    if (count < 2)
        return;
    // Keys converted once, then a stable sort: rows with equal keys keep their order in
    // either direction, as the platform's own sort keeps them.
    const TColumnType type = columnDataType(column);
    QList<SortKey> keys;
    QList<int> order; // order[p]: the original row whose contents go to position p
    keys.reserve(count);
    order.reserve(count);
    for (int r = 0; r < count; ++r) {
        keys.append(keyFor(cellText(r, column), type));
        order.append(r);
    }
    const bool ascending = LastSortAsc;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int cmp = compareKeys(keys[a], keys[b], type);
        return ascending ? cmp < 0 : cmp > 0;
    });

    QList<TListItemEx> contents;
    QList<bool> selected;
    contents.reserve(count);
    for (int r = 0; r < count; ++r) {
        contents.append(TListItemEx(*topLevelItem(r)));
        selected.append(topLevelItem(r)->isSelected());
    }
    setUpdatesEnabled(false);
    for (int p = 0; p < count; ++p) {
        TListItemEx* item = topLevelItem(p);
        *item = contents[order[p]];
        item->setSelected(selected[order[p]]);
    }
    setUpdatesEnabled(true);
    emit model()->dataChanged(model()->index(0, 0),
                              model()->index(count - 1, qMax(0, columnCount() - 1)));
    viewport()->update();
}
